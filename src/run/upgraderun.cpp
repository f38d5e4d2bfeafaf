#include "upgraderun.h"

#include "checkrun.h"
#include "databaseturn.h"
#include "hotjournal.h"
#include "reporter.h"
#include "stoprequest.h"
#include "updatedata.h"
#include "updateqc.h"

#include <QFileInfo>

const QStringList UpgradeRun::databases = {"profile.db", "data.db", "qc.db"};

UpgradeRun::UpgradeRun(const UpdateProfile::Labels &labels, bool check, int lockWaitSeconds,
                       Reporter &reporter)
    : m_labels(labels), m_check(check), m_lockWaitSeconds(lockWaitSeconds), m_reporter(reporter)
{ }

UpgradeRun::~UpgradeRun() = default;

int UpgradeRun::exec()
{
    m_run.start();
    QString failed;
    QStringList notOpened;
    const QStringList interrupted = interruptedRuns();
    const bool checksStarted = startDataChecks();
    for (const QString &file : databases) {
        // The first failure ends a run: a later database is not even opened. A check goes on, so
        // that the installer learns of every failure at once; a stop ends both.
        if (!checksStarted || (!failed.isEmpty() && !m_check) || StopRequest::signal() != 0) {
            notOpened << file;
        } else if (runTurn(file, interrupted.contains(file))) {
            m_upgraded << file;
        } else if (failed.isEmpty()) {
            failed = file;
        }
    }
    endDataChecks();
    // From here on a signal changes nothing: the entries about to be written tell how the
    // process ends, and it ends so.
    m_stopSignal = StopRequest::settle();
    if (!notOpened.isEmpty() || !failed.isEmpty())
        m_reporter.notOpened({notOpened, failed, m_stopSignal, m_upgraded});
    if (m_space.measured())
        m_reporter.spaceMeasured(m_space.needed(), m_space.free());
    int status = failed.isEmpty() ? 0 : 1;
    if (!m_reporter.writeReport(status, m_stopSignal))
        status = 1;
    m_reporter.runEnded(status, m_stopSignal, m_run.elapsed());
    return status;
}

// A check plays back what an interrupted run left, as any run does, and says so. The journals are
// looked at before any connection exists, data.db's early checks included: the look opens them,
// and closing a descriptor of a file drops the process's locks on it.
QStringList UpgradeRun::interruptedRuns() const
{
    QStringList found;
    for (const QString &file : databases) {
        QString link;
        if (m_check && hasHotJournal(file, &link))
            found << file;
    }
    return found;
}

// data.db's damage checks only read: they begin at once and run while profile.db is upgraded.
// They have taken their read locks, or failed to, before profile.db's begin entry, so that a lock
// another program drops after that entry is one that the checks met. Returns false where a stop
// came first.
bool UpgradeRun::startDataChecks()
{
    if (!QFileInfo("data.db").isFile())
        return true;
    m_dataChecks.reset(new CheckRun("data.db", UpdateData::writtenTables()));
    return m_dataChecks->waitUntilReading();
}

// Checks that data.db's turn did not use, since the run ended before it, are ended rather than
// waited for. Checks that wait in an open for good are left to the process's end.
void UpgradeRun::endDataChecks()
{
    if (m_dataChecks && !m_dataChecks->end())
        m_dataChecks.release();
    m_dataChecks.reset();
}

// Exactly one updater exists at a time: each one's connection replaces the one before.
bool UpgradeRun::runTurn(const QString &file, bool interrupted)
{
    if (interrupted)
        m_reporter.interrupted(file);
    DatabaseTurn turn(file, m_check, m_lockWaitSeconds,
                      file == "data.db" ? m_dataChecks.get() : nullptr, m_reporter);
    bool updated = false;
    if (file == "profile.db") {
        UpdateProfile updater(m_labels, turn, nullptr);
        updated = updater.update();
    } else if (file == "data.db") {
        UpdateData updater(turn, nullptr);
        updated = updater.update();
        endDataChecks();
    } else {
        UpdateQc updater(turn, nullptr);
        updated = updater.update();
    }
    // Only a check measures the space, and only for steps that succeeded.
    if (updated && !m_space.fits(turn.runner().outcome()))
        updated = false;
    return turn.end(updated);
}
