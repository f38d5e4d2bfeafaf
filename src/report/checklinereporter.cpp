#include "checklinereporter.h"

#include "messages.h"

#include "standardoutput.h"


// A database whose interrupted run the check played back says so after what a run would do.
void CheckLineReporter::writeLine(const QString &file, const QString &state, const QString &result)
{
    const QString restored
        = m_interrupted.contains(file) ? "; " + Messages::interruptedRunRestored() : QString();
    m_written = writeToStandardOutput(
                    (file + "  " + state + "  " + result + restored + "\n").toLocal8Bit())
        && m_written;
}

void CheckLineReporter::interrupted(const QString &file)
{
    m_interrupted << file;
}

bool CheckLineReporter::writeReport(int, int)
{
    return m_written;
}

// What the database's turn would need of the folder's free space, where the check measured it.
static QString space(const Outcome &outcome)
{
    if (outcome.spaceNeeded < 0 || outcome.spaceFree < 0)
        return QString();
    return "; " + Messages::spaceNeeded(outcome.spaceNeeded, outcome.spaceFree);
}

void CheckLineReporter::wouldBeCreated(const QString &file)
{
    writeLine(file, "absent", "a run would create it");
}

// A check goes on past a failure: only a stop leaves a database unopened.
void CheckLineReporter::notOpened(const NotOpened &notOpened)
{
    for (const QString &file : notOpened.files)
        writeLine(file, "not opened", "the check was stopped before it got to it");
}

void CheckLineReporter::ended(const Outcome &outcome, bool)
{
    const QString state = outcome.versionBefore < 0
        ? QString("version unknown")
        : QString("version %1").arg(outcome.versionBefore);
    if (!outcome.hasUpgradeSteps)
        writeLine(outcome.file, state,
                  outcome.succeeded ? "has no upgrade steps"
                                    : "unreadable: " + Messages::causeSummary(outcome)
                          + "; it has no upgrade steps");
    else if (outcome.cause == Outcome::Cause::CheckStopped)
        writeLine(outcome.file, state,
                  Messages::causeSummary(outcome) + "; " + Messages::nextStep(outcome));
    else if (!outcome.succeeded)
        writeLine(outcome.file, state, "would fail: " + Messages::causeSummary(outcome));
    else if (outcome.versionBefore == 2)
        writeLine(outcome.file, state,
                  (outcome.file == "profile.db"
                       ? "would stay at version 2; a run would refresh the settings"
                       : "would stay at version 2")
                      + space(outcome));
    else
        writeLine(outcome.file, state, "would be upgraded to version 2" + space(outcome));
}

// The folder's line: its path, which the databases' lines leave out.
void CheckLineReporter::spaceMeasured(qint64 needed, qint64 free)
{
    if (free >= 0)
        writeLine("folder", OutsideText::workingFolder().escaped(),
                  Messages::spaceNeeded(needed, free));
}
