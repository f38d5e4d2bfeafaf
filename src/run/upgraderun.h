#ifndef UPGRADERUN_H
#define UPGRADERUN_H

#include "folderspace.h"
#include "updateprofile.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <memory>

class CheckRun;
class Reporter;

// The three databases in their fixed order, each upgraded by its updater in a turn of its own, and
// what happens told to the reporter. A run ends at the first database that fails; a check goes
// through all three.
class UpgradeRun
{
public:
    // lockWaitSeconds: how long a turn waits for another program's lock.
    UpgradeRun(const UpdateProfile::Labels &labels, bool check, int lockWaitSeconds,
               Reporter &reporter);
    ~UpgradeRun();

    // The databases of the working folder, in the order they are upgraded.
    static const QStringList databases;

    // Returns the exit status.
    int exec();
    // The signal that stopped the run, as its entries tell it, or 0: the process ends by it.
    int stopSignal() const { return m_stopSignal; }

private:
    QStringList interruptedRuns() const;
    // interrupted: a check found the journal of an interrupted run beside the database.
    bool runTurn(const QString &file, bool interrupted);
    bool startDataChecks();
    void endDataChecks();

    UpdateProfile::Labels m_labels;
    bool m_check;
    int m_lockWaitSeconds;
    Reporter &m_reporter;
    std::unique_ptr<CheckRun> m_dataChecks;
    FolderSpace m_space;
    QElapsedTimer m_run;
    QStringList m_upgraded;
    int m_stopSignal = 0;
};

#endif
