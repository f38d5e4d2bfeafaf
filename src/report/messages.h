#ifndef MESSAGES_H
#define MESSAGES_H

#include "outcome.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Every text the tool writes for a person: the usage, its own log entries, the lines on standard
// error and the check's lines on standard output. Nothing else words a message.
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
Entry databaseCreated(const QString &file);
Entry databaseWouldBeCreated(const QString &file);
Entry databaseBegins(const QString &file, bool check);
Entry outcome(const Outcome &outcome, bool check);
Entry notOpened(const QStringList &files, const QString &failedFile);
Entry notOpenedAfterStop(const QStringList &files, int signalNumber);
Entry stopped(int signalNumber, qint64 milliseconds);
Entry finished(int status, qint64 milliseconds);
QString cannotOpen(const QString &file, const QString &error);
QString failureLine(const char *sourceFile, int sourceLine, const QString &error,
                    const QString &statement);
QByteArray damagedTranslation(const QString &name);

// Lines of standard error.
QByteArray onStandardError(const QString &entry);
QByteArray criticalOnStandardError(const QString &entry);
QByteArray upgradedBeforeTheFailure(const QStringList &upgraded, const QString &failed);
QByteArray commandLineRefused(const QString &error);
QString loneDash();
QString checkAndStatus();
QByteArray logFileNotOpened(const QString &path, const QString &reason);
QByteArray logNotWritten(const QString &reason);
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

// Why a database failed, and what to do about it.
QString causeText(const Outcome &outcome);
QString nextStep(const Outcome &outcome);
// SIGTERM, SIGINT or SIGHUP.
QString signalName(int signalNumber);

// The progress line on a terminal: the share of the file the damage check has read, or the step.
QByteArray progressLine(const QString &file, bool checking, qint64 done, qint64 total);

// A check's line on standard output for one database.
QByteArray checkLine(const Outcome &outcome);
QByteArray checkLineWouldCreate(const QString &file);
// A status line: the database's version, "absent", or "version unknown" where it is unreadable.
QByteArray statusLine(const QString &file, bool exists, int version);

}

#endif
