#ifndef UPGRADERUN_H
#define UPGRADERUN_H

#include "databasefile.h"
#include "updateprofile.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class CheckRun;
class Reporter;
class UpdateBase;

// The three databases in their fixed order, each upgraded by its updater, and what happens told to
// the reporter. A run ends at the first database that fails; a check goes through all three.
class UpgradeRun
{
public:
    UpgradeRun(const UpdateProfile::Labels &labels, bool check, Reporter &reporter);
    ~UpgradeRun();

    // The databases of the working folder, in the order they are upgraded.
    static const QStringList databases;

    // Returns the exit status.
    int exec();
    // The signal that stopped the run, as its entries tell it, or 0: the process ends by it.
    int stopSignal() const { return m_stopSignal; }

private:
    bool runUpdater(const QString &file);
    bool update(UpdateBase &updater, bool existed);
    // The outcome of a database that could not be created, or was no file to open.
    bool notOpened(const QString &file, Outcome::Cause cause, const QString &error);
    void tellStopWhileOpening(const QString &current, bool existed);
    static void blameSideFile(Outcome *outcome);

    UpdateProfile::Labels m_labels;
    bool m_check;
    Reporter &m_reporter;
    std::unique_ptr<CheckRun> m_dataChecks;
    // The current database's turn, from its begin entry, and the whole run.
    QElapsedTimer m_turn;
    QElapsedTimer m_run;
    QStringList m_upgraded;
    // The current database's file, where the run created it.
    std::optional<CreatedFile> m_created;
    int m_stopSignal = 0;
};

#endif
