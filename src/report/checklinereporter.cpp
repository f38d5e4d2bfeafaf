#include "checklinereporter.h"

#include "messages.h"

#include "standardoutput.h"

void CheckLineReporter::writeLine(const QString &file, const QString &state, const QString &result)
{
    m_written = writeToStandardOutput((file + "  " + state + "  " + result + "\n").toLocal8Bit())
        && m_written;
}

bool CheckLineReporter::writeReport(int, int)
{
    return m_written;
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
                  outcome.file == "profile.db"
                      ? "would stay at version 2; a run would refresh the settings"
                      : "would stay at version 2");
    else
        writeLine(outcome.file, state, "would be upgraded to version 2");
}
