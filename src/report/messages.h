#ifndef MESSAGES_H
#define MESSAGES_H

#include "outcome.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The texts that several of the tool's channels share: why a database failed and what to do about
// it, its outcome entry, the quoting of a database's own texts; and the lines of the command line.
namespace Messages {

// A log entry of the tool's own: its kind and its text.
struct Entry
{
    QtMsgType type;
    QString text;
};

QByteArray usage();
QByteArray version();

// Entries of the log.
Entry runStarted(bool check);
Entry statusStarted();
Entry translationLoaded(const QString &name, const QString &file);
Entry translationNotFound(const QString &name, const QStringList &folders, bool anotherLoaded);
// A database's outcome: in the log, and where it failed on standard error as well.
Entry outcome(const Outcome &outcome, bool check);
Entry finished(int status, qint64 milliseconds);
// A time as the entries give it: "1.25 s".
QString seconds(qint64 milliseconds);
QByteArray damagedTranslation(const QString &name);

// Lines of standard error.
QByteArray onStandardError(const QString &entry);
QByteArray criticalOnStandardError(const QString &entry);
QByteArray commandLineRefused(const QString &error);
QString loneDash();
QString checkAndStatus();
QByteArray logFileNotOpened(const QString &path, const QString &reason);
QByteArray logFileIsADatabase(const QString &path, const QString &file, const QString &database);
QByteArray plantedLink(const QString &name);
QByteArray identityNotTaken(const QString &reason);

// Why a file cannot be opened or written.
QString danglingLink();
QString ownerMayNotWrite(const QString &fileOwner, const QString &folderOwner);

// A text from a database as the tool's own lines quote it: on one line, and short.
QString shown(const QString &text);
// The same, whatever its length.
QString escaped(const QString &text);
QByteArray outputNotWritten(const QString &reason);

// Why a database failed, and what to do about it; the summary is the cause's first part, without
// the engineer's detail.
QString causeSummary(const Outcome &outcome);
QString causeText(const Outcome &outcome);
QString nextStep(const Outcome &outcome);
// SIGTERM, SIGINT or SIGHUP.
QString signalName(int signalNumber);
// "the run was stopped by SIGTERM".
QString stoppedBy(int signalNumber);

}

#endif
