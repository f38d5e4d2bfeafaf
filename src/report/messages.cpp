#include "messages.h"

#include <QDateTime>
#include <QDir>

#include <csignal>
#include <sqlite3.h>

namespace Messages {

static const char usageText[] = R"(Usage: dbupdate [options] [LOGFILE [TRANSLATION ...]]

Upgrades the analyser workstation's databases in the working folder to schema
version 2, in this order: profile.db, data.db, qc.db. A missing database is
created and then upgraded. Every run also refreshes the default settings and
the reagent catalogue of profile.db. Each database is upgraded all or nothing,
under its write lock: the analyser software cannot write to it meanwhile.

Arguments:
  LOGFILE        The log file, appended to and created when missing; every run
                 and every failed statement writes entries there. Without it,
                 messages go to standard error. It is also tried as a
                 translation name. It may not be one of the databases or
                 the journals SQLite keeps beside them.
  TRANSLATION    Qt translation files (NAME.qm or NAME), looked up in ".",
                 "..", Qt's translations folder and the folder
                 )" DBUPDATE_INSTALLED_TRANSLATIONS R"(.
                 They translate the labels written into profile.db.

Options:
  -c, --check    Runs the whole upgrade and rolls every database back: no
                 database changes or is created. One line a database on
                 standard output says what a run would do. It takes the same
                 locks as a run. A run can still fail where the check passed,
                 if the databases change in between, another program reads one
                 when the run commits, or the disk fills up.
  -s, --status   Prints each database's version, one line a database, as
                 "data.db  version 0" or "qc.db  absent", at once: it takes no
                 lock and writes nothing but the log file, when one is named.
                 Exit status 1 when a database that is there cannot be read.
  --json         With a run, --check or --status: standard output gets one
                 JSON document instead of the lines, with each database's
                 versions, result, cause and next step (see the README).
  -h, --help     Shows this text and touches nothing.
  -v, --version  Shows the version and touches nothing.
  --             Ends the options, so that a log file name may begin with "-".

Exit status:
  0  All three databases were upgraded (with --check: would be).
  1  A database failed (would fail); the log says why. It was left exactly as
     it was, and the databases after it were not touched.
  2  The command line was refused, or, run as root in a folder that others may
     write, a database or the log is a link that neither root nor the folder's
     owner owns; nothing was touched.
SIGINT, SIGTERM or SIGHUP stop a run within a second: the current database is
rolled back and left as it was, the log tells where, and dbupdate ends by that
signal.

Run as root in a folder that another user owns, it runs as that user.
)";

QByteArray usage()
{
    return usageText;
}

QByteArray version()
{
    return "dbupdate " DBUPDATE_VERSION "\nQt " + QByteArray(qVersion()) + ", SQLite "
        + sqlite3_libversion() + "\n";
}

// Local time with its offset, as "2026-12-18T14:08:03+01:00".
static QString localTimeWithOffset()
{
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return now.toString("yyyy-MM-ddTHH:mm:ss") + (offset < 0 ? '-' : '+')
        + QString("%1:%2")
              .arg(minutes / 60, 2, 10, QChar('0'))
              .arg(minutes % 60, 2, 10, QChar('0'));
}

Entry runStarted(bool check)
{
    return {QtDebugMsg,
            QString("dbupdate %1 started %2%3 in %4")
                .arg(DBUPDATE_VERSION, check ? "a check " : "", localTimeWithOffset(),
                     QDir::currentPath())};
}

Entry statusStarted()
{
    return {QtDebugMsg,
            QString("dbupdate %1 started a status report %2 in %3")
                .arg(DBUPDATE_VERSION, localTimeWithOffset(), QDir::currentPath())};
}

Entry translationLoaded(const QString &name, const QString &file)
{
    return {QtDebugMsg, QString("translation %1 loaded from %2").arg(name, file)};
}

Entry translationNotFound(const QString &name, const QStringList &folders, bool anotherLoaded)
{
    return {QtWarningMsg,
            QString("translation %1 not found in %2%3")
                .arg(name, folders.join(", "),
                     anotherLoaded ? QString() : QString("; the labels stay untranslated"))};
}

// Control characters would start lines of their own in the log, or move a terminal's cursor.
QString escaped(const QString &text)
{
    QString result;
    for (const QChar c : text) {
        if (c == '\n')
            result += "\\n";
        else if (c == '\t')
            result += "\\t";
        else if (c == '\r')
            result += "\\r";
        else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator
                 || c == QChar::ParagraphSeparator)
            result += QString("\\x%1").arg(c.unicode(), 2, 16, QChar('0'));
        else
            result += c;
    }
    return result;
}

// A long value would drown the line.
QString shown(const QString &text)
{
    const int limit = 64;
    const QString cut = escaped(text.left(limit));
    return text.size() > limit ? cut + QChar(0x2026) : cut;
}

// The signals that stop a run, by the names a shell gives them.
QString signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return QString("signal %1").arg(signalNumber);
    }
}

QString stoppedBy(int signalNumber)
{
    return "the run was stopped by " + signalName(signalNumber);
}

// How long SQLite waits for another program's lock: the Qt driver's busy timeout.
static const char lockWait[] = "5 s";

// A cause in two parts: what an installer can show its user, and what the engineer reads on.
struct CauseWords
{
    QString summary;
    QString detail;
};

// Where the log holds a check's findings, above its outcome entry.
static const char seeAbove[] = "see above";

static CauseWords causeWords(const Outcome &outcome)
{
    using Cause = Outcome::Cause;
    switch (outcome.cause) {
    case Cause::Locked:
        return {"another program is using it", QString(" (it stayed locked for %1)").arg(lockWait)};
    case Cause::Damaged:
        return {"it is damaged",
                outcome.check.isEmpty() ? QString(" (%1)").arg(seeAbove)
                                        : QString(" (%1, %2)").arg(outcome.check, seeAbove)};
    case Cause::ReadWriteError:
        return {"a read or write error", QString()};
    case Cause::DiskFull:
        return {"the disk is full", QString()};
    case Cause::ReadOnly:
    case Cause::CannotOpen:
        if (!outcome.folderOwner.isEmpty())
            return {ownerMayNotWrite(outcome.fileOwner, outcome.folderOwner), QString()};
        if (outcome.folderNotWritable)
            return {"its folder cannot be written, and SQLite keeps the database's journal there",
                    QString()};
        if (outcome.cause == Cause::ReadOnly)
            return {"it is read-only", QString()};
        return {"it cannot be opened", QString()};
    case Cause::NotCreated:
        return {"it could not be created", " (" + outcome.error + ")"};
    case Cause::PlantedLink:
        return {"it became a symbolic link that neither root nor the folder's owner owns",
                QString()};
    case Cause::NotADatabase:
        return {"it is not a database", QString()};
    case Cause::RefusedRow:
        if (outcome.refusedKey.isEmpty())
            return {QString("the rows of table %1 were refused").arg(shown(outcome.refusedTable)),
                    ": " + shown(outcome.error)};
        return {QString("the row with %1 of table %2 was refused")
                    .arg(shown(outcome.refusedKey), shown(outcome.refusedTable)),
                ": " + shown(outcome.error)};
    case Cause::VersionNotWritten:
        return {"the new version could not be written", QString()};
    case Cause::Stopped:
        return {stoppedBy(outcome.stopSignal), QString()};
    case Cause::OtherFault:
    case Cause::None:
        break;
    }
    return {
        "the database failed",
        QString(" (SQLite result code %1: %2)").arg(outcome.resultCode).arg(shown(outcome.error))};
}

// The rows of a uniqueness conflict, as a person names them: "the names of the users with id 1
// and id 8".
static QString collidingRows(const Outcome &outcome)
{
    const Collision &collision = outcome.collision;
    const QString rows
        = QString("with %1 and %2").arg(shown(collision.key), shown(outcome.refusedKey));
    if (collision.column.compare("name", Qt::CaseInsensitive) == 0)
        return QString("the names of the %1s %2").arg(shown(outcome.refusedTable), rows);
    return QString("the %1 values of the %2 rows %3")
        .arg(shown(collision.column), shown(outcome.refusedTable), rows);
}

static QString fixTheRow(const Outcome &outcome)
{
    const QString change
        = outcome.collision.column.compare("name", Qt::CaseInsensitive) == 0 ? "rename" : "change";
    switch (outcome.collision.likeness) {
    case Collision::Likeness::Same:
        return QString("%1 are the same: %2 one").arg(collidingRows(outcome), change);
    case Collision::Likeness::LetterCase:
        return QString("%1 differ only in letter case: %2 one").arg(collidingRows(outcome), change);
    case Collision::Likeness::Collation:
        break;
    }
    return QString("%1 are equal as the table compares them: %2 one")
        .arg(collidingRows(outcome), change);
}

static const char runAgain[] = "then run dbupdate again";

QString nextStep(const Outcome &outcome)
{
    using Cause = Outcome::Cause;
    const QString &file = outcome.file;
    switch (outcome.cause) {
    case Cause::Locked:
        return QString("close the program that uses %1 (the analyser software), %2")
            .arg(file, runAgain);
    case Cause::Damaged:
    case Cause::NotADatabase:
        return QString("restore %1 from a backup or repair it before the upgrade").arg(file);
    case Cause::ReadWriteError:
        return QString("check the disk that holds %1, %2").arg(file, runAgain);
    case Cause::DiskFull:
        return QString("free disk space in %1, %2").arg(QDir::currentPath(), runAgain);
    case Cause::ReadOnly:
        if (outcome.folderOwner.isEmpty() && !outcome.runningUser.isEmpty())
            return QString("let %1 write %2 (it belongs to %3), %4")
                .arg(outcome.runningUser,
                     outcome.folderNotWritable ? "the folder " + QDir::currentPath() : file,
                     outcome.ownerOfTheUnwritable, runAgain);
        [[fallthrough]];
    case Cause::CannotOpen:
        if (!outcome.folderOwner.isEmpty())
            return QString("let %1 write %2 (it belongs to %3), %4")
                .arg(outcome.folderOwner, file, outcome.fileOwner, runAgain);
        return QString("make %1 readable and writable to the user that runs dbupdate, %2")
            .arg(file, runAgain);
    case Cause::NotCreated:
        return QString("make sure %1 can be created in %2, %3")
            .arg(file, QDir::currentPath(), runAgain);
    case Cause::PlantedLink:
        return QString("remove the link %1, %2").arg(file, runAgain);
    case Cause::RefusedRow:
        if (!outcome.collision.key.isEmpty())
            return fixTheRow(outcome) + ", " + runAgain;
        if (!outcome.refusedKey.isEmpty())
            return QString("correct the row with %1 of table %2, %3")
                .arg(shown(outcome.refusedKey), shown(outcome.refusedTable), runAgain);
        return QString("correct the rows of table %1, %2")
            .arg(shown(outcome.refusedTable), runAgain);
    case Cause::Stopped:
        return "run dbupdate again to finish the upgrade";
    case Cause::VersionNotWritten:
    case Cause::OtherFault:
    case Cause::None:
        break;
    }
    return "run dbupdate again; if it fails the same way, send the log to service";
}

QString causeSummary(const Outcome &outcome)
{
    return causeWords(outcome).summary;
}

QString causeText(const Outcome &outcome)
{
    const CauseWords words = causeWords(outcome);
    return words.summary + words.detail;
}

static QString atVersion(const Outcome &outcome)
{
    return outcome.versionBefore < 0 ? QString()
                                     : QString(", at version %1").arg(outcome.versionBefore);
}

// The time a database took, from its begin entry to its outcome, or the run took.
QString seconds(qint64 milliseconds)
{
    return QString::number(milliseconds / 1000.0, 'f', 2) + " s";
}

static QString took(const Outcome &outcome, const char *word)
{
    return outcome.milliseconds < 0 ? QString()
                                    : QString(" %1 %2").arg(word, seconds(outcome.milliseconds));
}

static Entry successEntry(const Outcome &outcome, bool check)
{
    const QString &file = outcome.file;
    const QString time = took(outcome, "in");
    if (outcome.versionBefore != 2) {
        return {QtDebugMsg,
                QString("%1: %2 from version %3 to version 2%4")
                    .arg(file, check ? "would be upgraded" : "upgraded")
                    .arg(outcome.versionBefore)
                    .arg(time)};
    }
    if (file != "profile.db")
        return {QtDebugMsg, file + ": already at version 2" + time};
    return {QtDebugMsg,
            file + ": already at version 2; "
                + (check ? "a run would refresh the settings" : "the settings were refreshed")
                + time};
}

Entry outcome(const Outcome &outcome, bool check)
{
    const QString &file = outcome.file;
    if (!outcome.hasUpgradeSteps) {
        if (outcome.succeeded)
            return {QtDebugMsg,
                    file + (check ? ": opens" : ": opened") + took(outcome, "in")
                        + "; it has no upgrade steps"};
        return {QtWarningMsg,
                QString("%1: cannot be opened (%2)%3; it has no upgrade steps")
                    .arg(file,
                         outcome.cause == Outcome::Cause::NotCreated
                             ? outcome.error
                             : QString::fromUtf8(sqlite3_errstr(outcome.resultCode)),
                         took(outcome, "after"))};
    }
    if (outcome.succeeded)
        return successEntry(outcome, check);
    const CauseWords words = causeWords(outcome);
    const QString time = took(outcome, "after");
    if (check)
        return {QtCriticalMsg,
                QString("%1: would not be upgraded%2: %3%4; %5")
                    .arg(file, time, words.summary, words.detail, nextStep(outcome))};
    return {
        QtCriticalMsg,
        QString("%1: not upgraded%2; left as it was%3: %4%5; %6")
            .arg(file, time, atVersion(outcome), words.summary, words.detail, nextStep(outcome))};
}

Entry finished(int status, qint64 milliseconds)
{
    return {
        QtDebugMsg,
        QString("dbupdate finished with status %1 in %2").arg(status).arg(seconds(milliseconds))};
}

QByteArray damagedTranslation(const QString &name)
{
    return "The translation " + name.toLocal8Bit()
        + " is damaged: Qt's translation loader crashed or hung on it. No database was touched.";
}

// Beside a log file, standard error holds the critical entries alone: what is above them in the
// log is in the log.
QByteArray criticalOnStandardError(const QString &entry)
{
    return onStandardError(QString(entry).replace(seeAbove, "see the log"));
}

QByteArray onStandardError(const QString &entry)
{
    return "dbupdate: " + entry.toLocal8Bit() + "\n";
}

QByteArray commandLineRefused(const QString &error)
{
    return onStandardError(error + " See dbupdate --help");
}

QString checkAndStatus()
{
    return "--check and --status exclude each other.";
}

QString loneDash()
{
    return "Unknown option '-'.";
}

QByteArray logFileNotOpened(const QString &path, const QString &reason)
{
    return onStandardError(
        QString("cannot open the log file %1 (%2); messages go to standard error")
            .arg(path, reason));
}

QByteArray logFileIsADatabase(const QString &path, const QString &file, const QString &database)
{
    const QString what = file == database
        ? "the database " + database
        : QString("%1, a file that SQLite keeps beside the database %2").arg(file, database);
    return onStandardError(
        QString("the log file %1 is %2; name another file. See dbupdate --help").arg(path, what));
}

QByteArray plantedLink(const QString &name)
{
    return onStandardError(
        QString("%1 is a symbolic link that neither root nor the folder's owner owns, in a folder "
                "that others may write; root does not follow it. Remove the link, or run as the "
                "folder's owner")
            .arg(name));
}

QByteArray identityNotTaken(const QString &reason)
{
    return onStandardError(QString("cannot run as the owner of the working folder (%1); nothing "
                                   "was touched")
                               .arg(reason));
}

QString danglingLink()
{
    return "it is a link to a file that does not exist";
}

QString ownerMayNotWrite(const QString &fileOwner, const QString &folderOwner)
{
    return QString("it belongs to %1, and the folder's owner %2 may not write it")
        .arg(fileOwner, folderOwner);
}

QByteArray outputNotWritten(const QString &reason)
{
    return onStandardError("cannot write to standard output: " + reason);
}

}
