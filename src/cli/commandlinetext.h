#ifndef COMMANDLINETEXT_H
#define COMMANDLINETEXT_H

#include "messages.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the program says outside a database's turn: the usage and version, the refusals of the
// command line and of the log file, and the log entries of its start and its translations. The
// installer's own arguments (the log's and the translations' names) are quoted escaped, as a
// database's text is: a line break in one must not forge a log entry or a line of its own.
namespace CommandLineText {

QByteArray usage();
QByteArray version();
// "2.0".
QString versionNumber();

// Entries of the log.
Messages::Entry runStarted(bool check);
Messages::Entry statusStarted();
Messages::Entry translationLoaded(const QString &name, const QString &file);
Messages::Entry translationNotFound(const QString &name, const QStringList &folders,
                                    bool anotherLoaded);
Messages::Entry translationNotOwned(const QString &name, const QString &file, const QString &owner);
QByteArray damagedTranslation(const QString &name);

// Lines of standard error.
QByteArray commandLineRefused(const QString &error);
QString loneDash();
QString checkAndStatus();
// The longest wait --wait takes, and the refusal of any other value.
const int maxWaitSeconds = 86400;
QString waitNotSeconds(const QString &value);
QByteArray logFileNotOpened(const QString &path, const QString &reason);
QByteArray logFileIsADatabase(const QString &path, const QString &file, const QString &database);
// A side file is named with the database it belongs to; database is empty for any other name.
QByteArray plantedLink(const QString &name, const QString &database);
QByteArray hardLinked(const QString &name, const QString &database);
QByteArray identityNotTaken(const QString &reason);
QByteArray folderNotReachable(const QString &folder, const QString &user);

}

#endif
