#ifndef MESSAGES_H
#define MESSAGES_H

#include "outcome.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The texts that several of the tool's channels share: why a database failed and what to do about
// it, its outcome entry and the run's last entry.
namespace Messages {

// A log entry of the tool's own: its kind and its text.
struct Entry
{
    QtMsgType type;
    QString text;
};

// A database's outcome: in the log, and where it failed on standard error as well.
Entry outcome(const Outcome &outcome, bool check);
// outputRefusal: why standard output did not take the report, which then made the status 1;
// empty where it took it.
Entry finished(int status, qint64 milliseconds, const OutsideText &outputRefusal);
// A time as the entries give it: "1.25 s".
QString seconds(qint64 milliseconds);

// A line of standard error; beside a log file, a critical entry is repeated there.
QByteArray onStandardError(const QString &entry);
QByteArray criticalOnStandardError(const QString &entry);

// Why a file cannot be opened or written.
QString danglingLink();
QString ownerMayNotWrite(const OutsideText &fileOwner, const OutsideText &folderOwner);
// A check that found an interrupted run's journal, before the open that plays it back and after.
QString interruptedRunFound();
QString interruptedRunRestored();
// What a check measured of the space that the upgrade needs at its peak, beyond what the
// databases take now, and of the free space: "needs 1.2 GB free at its peak, 3.4 GB free", with
// "; free 0.4 GB more in FOLDER" where the free space is short.
QString spaceNeeded(qint64 needed, qint64 free);

// Why a database failed, and what to do about it; the summary is the cause's first part, without
// the engineer's detail. The cause text stands alone: it gives a check's findings where the log
// has them above the outcome entry.
QString causeSummary(const Outcome &outcome);
QString causeText(const Outcome &outcome);
QString nextStep(const Outcome &outcome);
// SIGTERM, SIGINT or SIGHUP.
QString signalName(int signalNumber);
// "the run was stopped by SIGTERM".
QString stoppedBy(int signalNumber);

}

#endif
