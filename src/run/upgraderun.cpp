#include "upgraderun.h"

#include "checkrun.h"
#include "databasefile.h"
#include "jsonreport.h"
#include "logsink.h"
#include "messages.h"
#include "progressline.h"
#include "stoprequest.h"
#include "updatedata.h"
#include "updateqc.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>

const QStringList UpgradeRun::databases = {"profile.db", "data.db", "qc.db"};

UpgradeRun::UpgradeRun(const UpdateProfile::Labels &labels, bool check, JsonReport *report)
    : m_labels(labels), m_check(check), m_report(report)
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
            if (m_report)
                m_report->addNotOpened(file, QFileInfo::exists(file));
        } else if (runUpdater(file)) {
            upgraded << file;
        } else if (failed.isEmpty()) {
            failed = file;
        }
    }
    const int stopSignal = StopRequest::signal();
    if (!notOpened.isEmpty())
        logEntry(stopSignal != 0 ? Messages::notOpenedAfterStop(notOpened, stopSignal)
                                 : Messages::notOpened(notOpened, failed));
    // Before the failure: qc.db, which fails no run, comes last.
    if (!m_check && !failed.isEmpty() && !upgraded.isEmpty())
        std::fputs(Messages::upgradedBeforeTheFailure(upgraded, failed).constData(), stderr);
    const int status = failed.isEmpty() ? 0 : 1;
    logEntry(stopSignal != 0 ? Messages::stopped(stopSignal, timer.elapsed())
                             : Messages::finished(status, timer.elapsed()));
    printReport(status);
    return status;
}

// Exactly one updater exists at a time: each one's connection replaces the one before.
bool UpgradeRun::runUpdater(const QString &file)
{
    const bool existed = QFileInfo::exists(file);
    if (m_check && !existed) {
        logEntry(Messages::databaseWouldBeCreated(file));
        if (m_report) {
            m_report->addWouldBeCreated(file);
        } else {
            std::fputs(Messages::checkLineWouldCreate(file).constData(), stdout);
            std::fflush(stdout);
        }
        return true;
    }
    logEntry(Messages::databaseBegins(file, m_check));
    m_turn.start();
    ProgressLine::begin(file);
    if (!m_check && !existed) {
        if (!createDatabaseFile(file))
            return notCreated(file, errno);
        logEntry(Messages::databaseCreated(file));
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
    ProgressLine::end();
    logEntry(Messages::outcome(outcome, false));
    if (m_report)
        m_report->addOutcome(outcome, false);
    // As when SQLite cannot open it: qc.db, which has no upgrade steps, fails no run.
    return !outcome.hasUpgradeSteps;
}

bool UpgradeRun::update(UpdateBase &updater, bool existed)
{
    updater.setCheckOnly(m_check);
    const bool updated = updater.update();
    Outcome outcome = updater.outcome();
    outcome.milliseconds = m_turn.elapsed();
    ProgressLine::end();
    logEntry(Messages::outcome(outcome, m_check));
    if (m_report) {
        m_report->addOutcome(outcome, existed);
    } else if (m_check) {
        std::fputs(Messages::checkLine(outcome).constData(), stdout);
        std::fflush(stdout);
    }
    return updated;
}

void UpgradeRun::printReport(int status)
{
    if (!m_report)
        return;
    std::fputs(m_report->document(status, StopRequest::signal()).constData(), stdout);
    std::fflush(stdout);
}
