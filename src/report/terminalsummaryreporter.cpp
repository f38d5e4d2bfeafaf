#include "terminalsummaryreporter.h"

#include "logsink.h"
#include "messages.h"

#include <cstdio>
#include <unistd.h>

bool TerminalSummaryReporter::wanted()
{
    return !logFile || isatty(STDERR_FILENO) == 1;
}

void TerminalSummaryReporter::wouldBeCreated(const QString &file)
{
    m_results << file + " would be created";
}

QString TerminalSummaryReporter::resultOf(const Outcome &outcome) const
{
    const QString &file = outcome.file;
    // A check that was cut short foretells nothing.
    if (outcome.cause == Outcome::Cause::CheckStopped)
        return file + " not checked to the end: " + Messages::causeSummary(outcome);
    if (!outcome.succeeded && !outcome.hasUpgradeSteps)
        return file + " unreadable: " + Messages::causeSummary(outcome);
    if (!outcome.succeeded)
        return file + (m_check ? " would fail: " : " not upgraded: ")
            + Messages::causeSummary(outcome);
    if (!outcome.hasUpgradeSteps)
        return file + (m_check ? " opens" : " opened");
    if (outcome.versionBefore == 2)
        return file + " already at version 2";
    return file + (m_check ? " would be upgraded" : " upgraded");
}

void TerminalSummaryReporter::ended(const Outcome &outcome, bool)
{
    m_results << resultOf(outcome);
    if (!outcome.succeeded && m_nextStep.isEmpty())
        m_nextStep = Messages::nextStep(outcome);
}

void TerminalSummaryReporter::notOpened(const NotOpened &notOpened)
{
    for (const QString &file : notOpened.files)
        m_results << file + " not opened";
    // A stop before any database's turn: none has a next step of its own.
    if (notOpened.stopSignal != 0 && m_nextStep.isEmpty()) {
        Outcome stopped;
        stopped.cause = Outcome::Cause::Stopped;
        stopped.stopSignal = notOpened.stopSignal;
        m_nextStep = Messages::nextStep(stopped);
    }
}

// Each database's part is a clause of its own: a cause may hold commas. A stop is named, also where
// it came after the last database's turn had ended.
void TerminalSummaryReporter::runEnded(int status, int stopSignal, qint64)
{
    // Without a database that failed, only standard output can have failed the run.
    QString nextStep = m_nextStep;
    if (nextStep.isEmpty())
        nextStep = status == 0 ? (m_check ? "a run would succeed" : "nothing more to do")
                               : "the report could not be written to standard output";
    QStringList clauses = m_results;
    const QString stopped = Messages::stoppedBy(stopSignal);
    if (stopSignal != 0 && !clauses.join(QString()).contains(stopped))
        clauses << stopped;
    std::fputs(Messages::onStandardError(clauses.join("; ") + "; " + nextStep).constData(), stderr);
}
