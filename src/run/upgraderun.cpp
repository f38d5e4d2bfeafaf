#include "upgraderun.h"

#include "checkrun.h"
#include "databasefile.h"
#include "folderowner.h"
#include "logsink.h"
#include "messages.h"
#include "notafile.h"
#include "reporter.h"
#include "sidefile.h"
#include "stoprequest.h"
#include "stopwhileopening.h"
#include "updatedata.h"
#include "updateqc.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sqlite3.h>

const QStringList UpgradeRun::databases = {"profile.db", "data.db", "qc.db"};

UpgradeRun::UpgradeRun(const UpdateProfile::Labels &labels, bool check, Reporter &reporter)
    : m_labels(labels), m_check(check), m_reporter(reporter)
{ }

UpgradeRun::~UpgradeRun() = default;

int UpgradeRun::exec()
{
    m_run.start();
    // data.db's damage checks only read: they begin at once and run while profile.db is upgraded.
    // They have taken their read locks, or failed to, before profile.db's begin entry, so that a
    // lock another program drops after that entry is one that the checks met.
    if (QFileInfo("data.db").isFile()) {
        const StopWhileOpening opening([this] { tellStopWhileOpening(QString(), false); });
        m_dataChecks.reset(new CheckRun("data.db", UpdateData::writtenTables()));
        m_dataChecks->waitUntilReading();
    }
    QString failed;
    QStringList notOpened;
    for (const QString &file : databases) {
        // The first failure ends a run: a later database is not even opened. A check goes on, so
        // that the installer learns of every failure at once; a stop ends both.
        if ((!failed.isEmpty() && !m_check) || StopRequest::signal() != 0) {
            notOpened << file;
        } else if (runUpdater(file)) {
            m_upgraded << file;
        } else if (failed.isEmpty()) {
            failed = file;
        }
    }
    // From here on a signal changes nothing: the entries about to be written tell how the
    // process ends, and it ends so.
    m_stopSignal = StopRequest::settle();
    if (!notOpened.isEmpty() || !failed.isEmpty())
        m_reporter.notOpened({notOpened, failed, m_stopSignal, m_upgraded});
    int status = failed.isEmpty() ? 0 : 1;
    if (!m_reporter.writeReport(status, m_stopSignal))
        status = 1;
    m_reporter.runEnded(status, m_stopSignal, m_run.elapsed());
    return status;
}

// Told from the stop thread, while this one waits in an open: the current database, if its turn
// had begun, was stopped, and those after it are not opened.
void UpgradeRun::tellStopWhileOpening(const QString &current, bool existed)
{
    const int stopSignal = StopRequest::signal();
    if (!current.isEmpty()) {
        Outcome outcome;
        outcome.file = current;
        outcome.hasUpgradeSteps = current != "qc.db";
        outcome.cause = Outcome::Cause::Stopped;
        outcome.stopSignal = stopSignal;
        outcome.milliseconds = m_turn.elapsed();
        m_reporter.ended(outcome, existed);
    }
    const QStringList notOpened
        = databases.mid(current.isEmpty() ? 0 : databases.indexOf(current) + 1);
    m_reporter.notOpened({notOpened, current, stopSignal, m_upgraded});
    m_reporter.writeReport(1, stopSignal);
    m_reporter.runEnded(1, stopSignal, m_run.elapsed());
    syncLogFile();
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
    m_created.reset();
    if (!m_check && !existed) {
        CreatedFile created;
        if (!createDatabaseFile(file, &created))
            return notOpened(file, Outcome::Cause::NotCreated,
                             errno == EEXIST ? Messages::danglingLink()
                                             : QString::fromLocal8Bit(std::strerror(errno)));
        m_reporter.created(file);
        m_created = created;
    }
    const QString notAFileKind = notAFile(file);
    if (!notAFileKind.isEmpty())
        return notOpened(file, Outcome::Cause::NotAFile, notAFileKind);
    std::optional<StopWhileOpening> opening;
    opening.emplace([this, file, existed] { tellStopWhileOpening(file, existed); });
    if (file == "profile.db") {
        UpdateProfile updater(m_labels, nullptr);
        opening.reset();
        return update(updater, existed);
    }
    if (file == "data.db") {
        UpdateData updater(nullptr);
        opening.reset();
        updater.useEarlyChecks(m_dataChecks.get());
        const bool updated = update(updater, existed);
        m_dataChecks.reset();
        return updated;
    }
    UpdateQc updater(nullptr);
    opening.reset();
    return update(updater, existed);
}

bool UpgradeRun::notOpened(const QString &file, Outcome::Cause cause, const QString &error)
{
    Outcome outcome;
    outcome.file = file;
    outcome.hasUpgradeSteps = file != "qc.db";
    outcome.cause = cause;
    outcome.resultCode = SQLITE_CANTOPEN;
    outcome.error = OutsideText(error);
    outcome.milliseconds = m_turn.elapsed();
    // What is no file is there all the same; what could not be created was not.
    m_reporter.ended(outcome, cause == Outcome::Cause::NotAFile);
    // As when SQLite cannot open it: qc.db, which has no upgrade steps, fails no run.
    return !outcome.hasUpgradeSteps;
}

bool UpgradeRun::update(UpdateBase &updater, bool existed)
{
    updater.setCheckOnly(m_check);
    const bool updated = updater.update();
    Outcome outcome = updater.outcome();
    if (!updated)
        blameSideFile(&outcome);
    if (!outcome.succeeded && m_created)
        removeCreatedFile(outcome.file, *m_created);
    outcome.milliseconds = m_turn.elapsed();
    outcome.checkOnly = m_check;
    m_reporter.ended(outcome, existed);
    return updated;
}

// SQLite says that it cannot open the database where it cannot open a file beside it: that file
// is the cause the engineer must see.
void UpgradeRun::blameSideFile(Outcome *outcome)
{
    if (outcome->cause != Outcome::Cause::CannotOpen && outcome->cause != Outcome::Cause::ReadOnly)
        return;
    outcome->sideFile = SideFile::blockingBeside(outcome->file, &outcome->sideFileIsLink);
    if (!outcome->sideFile.isEmpty() && !outcome->sideFileIsLink) {
        outcome->fileOwner = OutsideText(FolderOwner::ownerOf(outcome->sideFile));
        outcome->runningUser = OutsideText(FolderOwner::runningUser());
    }
}
