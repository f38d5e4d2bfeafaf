#ifndef COMMANDLINETEXT_H
#define COMMANDLINETEXT_H

#include "messages.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the program says outside a database's turn: the usage and version, the refusals of the
// command line and of the log file, and the log entries of its start and its translations. The
// installer's own arguments (the options, the log's and the translations' names) and the working
// folder are outside text: a line break in one must not forge a log entry or a line of its own.
namespace CommandLineText {

QByteArray usage();
QByteArray version();
// "2.0".
QString versionNumber();

// Entries of the log.
Messages::Entry runStarted(bool check);
Messages::Entry statusStarted();
Messages::Entry translationLoaded(const OutsideText &name, const OutsideText &file);
Messages::Entry translationNotFound(const OutsideText &name, const QStringList &folders,
                                    bool anotherLoaded);
Messages::Entry translationNotOwned(const OutsideText &name, const OutsideText &file,
                                    const OutsideText &owner);
QByteArray damagedTranslation(const OutsideText &name);

// Lines of standard error.
QByteArray commandLineRefused(const OutsideText &parserError);
QByteArray loneDash();
QByteArray checkAndStatus();
// The longest wait --wait takes, and the refusal of any other value.
const int maxWaitSeconds = 86400;
QByteArray waitNotSeconds(const OutsideText &value);
QByteArray logFileNotOpened(const OutsideText &path, const QString &reason);
QByteArray logFileIsADatabase(const OutsideText &path, const QString &file,
                              const QString &database);
// A side file is named with the database it belongs to; database is empty for any other name.
QByteArray plantedLink(const OutsideText &name, const QString &database);
QByteArray hardLinked(const OutsideText &name, const QString &database);
QByteArray identityNotTaken(const OutsideText &reason);
QByteArray folderNotReachable(const OutsideText &folder, const OutsideText &user);

}

#endif
