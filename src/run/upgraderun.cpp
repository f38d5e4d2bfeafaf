#include "upgraderun.h"

#include "checkrun.h"
#include "databasefile.h"
#include "messages.h"
#include "reporter.h"
#include "stoprequest.h"
#include "updatedata.h"
#include "updateqc.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sqlite3.h>

const QStringList UpgradeRun::databases = {"profile.db", "data.db", "qc.db"};

UpgradeRun::UpgradeRun(const UpdateProfile::Labels &labels, bool check, Reporter &reporter)
    : m_labels(labels), m_check(check), m_reporter(reporter)
{ }

UpgradeRun::~UpgradeRun() = default;

int UpgradeRun::exec()
{
    QElapsedTimer timer;
    timer.start();
    // data.db's damage checks only read: they begin at once and run while profile.db is upgraded.
    // They have taken their read locks, or failed to, before profile.db's begin entry, so that a
    // lock another program drops after that entry is one that the checks met.
    if (QFileInfo::exists("data.db")) {
        m_dataChecks.reset(new CheckRun("data.db", UpdateData::writtenTables()));
        m_dataChecks->waitUntilReading();
    }
    QString failed;
    QStringList upgraded;
    QStringList notOpened;
    for (const QString &file : databases) {
        // The first failure ends a run: a later database is not even opened. A check goes on, so
        // that the installer learns of every failure at once; a stop ends both.
        if ((!failed.isEmpty() && !m_check) || StopRequest::signal() != 0) {
            notOpened << file;
        } else if (runUpdater(file)) {
            upgraded << file;
        } else if (failed.isEmpty()) {
            failed = file;
        }
    }
    // From here on a signal changes nothing: the entries about to be written tell how the
    // process ends, and it ends so.
    m_stopSignal = StopRequest::settle();
    if (!notOpened.isEmpty() || !failed.isEmpty())
        m_reporter.notOpened({notOpened, failed, m_stopSignal, upgraded});
    int status = failed.isEmpty() ? 0 : 1;
    if (!m_reporter.writeReport(status, m_stopSignal))
        status = 1;
    m_reporter.runEnded(status, m_stopSignal, timer.elapsed());
    return status;
}

// Exactly one updater exists at a time: each one's connection replaces the one before.
bool UpgradeRun::runUpdater(const QString &file)
{
    const bool existed = QFileInfo::exists(file);
    if (m_check && !existed) {
        m_reporter.wouldBeCreated(file);
        return true;
    }
    m_reporter.begins(file);
    m_turn.start();
    if (!m_check && !existed) {
        if (!createDatabaseFile(file))
            return notCreated(file, errno);
        m_reporter.created(file);
    }
    if (file == "profile.db") {
        UpdateProfile updater(m_labels, nullptr);
        return update(updater, existed);
    }
    if (file == "data.db") {
        UpdateData updater(nullptr);
        updater.useEarlyChecks(m_dataChecks.get());
        const bool updated = update(updater, existed);
        m_dataChecks.reset();
        return updated;
    }
    UpdateQc updater(nullptr);
    return update(updater, existed);
}

bool UpgradeRun::notCreated(const QString &file, int error)
{
    Outcome outcome;
    outcome.file = file;
    outcome.hasUpgradeSteps = file != "qc.db";
    outcome.cause = Outcome::Cause::NotCreated;
    outcome.resultCode = SQLITE_CANTOPEN;
    outcome.error
        = error == EEXIST ? Messages::danglingLink() : QString::fromLocal8Bit(std::strerror(error));
    outcome.milliseconds = m_turn.elapsed();
    m_reporter.ended(outcome, false);
    // As when SQLite cannot open it: qc.db, which has no upgrade steps, fails no run.
    return !outcome.hasUpgradeSteps;
}

bool UpgradeRun::update(UpdateBase &updater, bool existed)
{
    updater.setCheckOnly(m_check);
    const bool updated = updater.update();
    Outcome outcome = updater.outcome();
    outcome.milliseconds = m_turn.elapsed();
    m_reporter.ended(outcome, existed);
    return updated;
}
