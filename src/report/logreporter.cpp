/*
 * Turns each event of a run or check into at most one log entry and hands it to logEntry(), with
 * the severity chosen here or by Messages. It keeps nothing between events; m_check only selects
 * the wording.
 */
#include "logreporter.h"

#include "logsink.h"
#include "messages.h"
#include "standardoutput.h"

void LogReporter::wouldBeCreated(const QString &file)
{
    logEntry({QtDebugMsg, file + " does not exist; a run would create it"});
}

void LogReporter::interrupted(const QString &file)
{
    logEntry({QtWarningMsg, file + ": " + Messages::interruptedRunFound()});
}

void LogReporter::begins(const QString &file)
{
    logEntry({QtDebugMsg, file + (m_check ? ": check begins" : ": upgrade begins")});
}

void LogReporter::created(const QString &file)
{
    logEntry({QtWarningMsg, file + " did not exist and was created"});
}

void LogReporter::ended(const Outcome &outcome, bool)
{
    logEntry(Messages::outcome(outcome, m_check));
}

void LogReporter::notOpened(const NotOpened &notOpened)
{
    // With no files the entry would begin with a bare colon.
    if (notOpened.files.isEmpty())
        return;
    const QString files = notOpened.files.join(", ");
    // A stop signal takes precedence over failedFile. Both arguments go into one arg() call, so a
    // "%2" within a file name is not replaced.
    if (notOpened.stopSignal != 0)
        logEntry({QtDebugMsg,
                  QString("%1: not opened, since %2")
                      .arg(files, Messages::stoppedBy(notOpened.stopSignal))});
    else
        logEntry({QtDebugMsg,
                  QString("%1: not opened, since %2 failed").arg(files, notOpened.failedFile)});
}

void LogReporter::spaceMeasured(qint64 needed, qint64 free)
{
    // A negative value means the space was not measured. Needing exactly what is free is still
    // enough; one byte more makes the entry critical.
    if (free >= 0)
        logEntry({needed > free ? QtCriticalMsg : QtDebugMsg,
                  compose("the upgrade of %1 %2", OutsideText::workingFolder(),
                          Messages::spaceNeeded(needed, free))});
}

void LogReporter::runEnded(int status, int stopSignal, qint64 milliseconds)
{
    if (stopSignal == 0) {
        // The refusal is read at this moment, so a report must be written before this call for its
        // failure to appear here.
        logEntry(Messages::finished(status, milliseconds, standardOutputRefusal()));
        return;
    }
    logEntry({QtDebugMsg,
              QString("dbupdate was stopped by %1 and ends by it after %2")
                  .arg(Messages::signalName(stopSignal), Messages::seconds(milliseconds))});
}
