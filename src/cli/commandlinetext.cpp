/*
 * Builds the texts the program shows or logs around a database's turn and returns them to the
 * caller. Log entries come back as a Messages::Entry, a severity with its text, while lines for
 * standard error pass through Messages::onStandardError and come back as bytes. Names and
 * arguments from outside arrive as OutsideText and are filled in through compose, or escaped
 * first. The functions keep no state between calls.
 */
#include "commandlinetext.h"

#include <QDateTime>

#include <sqlite3.h>

namespace CommandLineText {

// The raw literal ends and starts again around DBUPDATE_INSTALLED_TRANSLATIONS, so that macro has
// to be a string literal too: the compiler joins the three pieces. Options, exit statuses and
// database names are written out by hand here, so a change to one of them needs a change to this
// text.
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
                 database changes or is created, but for one that a run left
                 half written when it was interrupted: the check restores it
                 first, as any run would, and says so. One line a database on
                 standard output says what a run would do, and the free space
                 it needs at its peak beside the free space there is; a last
                 line gives both for the folder, and a database fails the
                 check where the free space is short. It takes the same locks
                 as a run. A run can still fail where the check passed, if the
                 databases change in between, another program reads one when
                 the run commits, or the disk fills up.
  --wait SECONDS How long a run or a check waits for another program to let go
                 of a database it holds: 5 seconds unless given, 0 waits not
                 at all. The database is then not upgraded, and the log names
                 the program.
  -s, --status   Prints each database's version, one line a database, as
                 "data.db  version 0" or "qc.db  absent", at once: it takes no
                 lock and writes nothing but the log file, when one is named.
                 Exit status 1 when profile.db or data.db is there and
                 cannot be read.
  --json         With a run, --check or --status: standard output gets one
                 JSON document instead of the lines, at every end, with each
                 database's versions, result, cause and next step (every key
                 and keyword is in the manual page, dbupdate(1)).
  -h, --help     Shows this text and touches nothing.
  -v, --version  Shows the version and touches nothing.
  --             Ends the options, so that a log file name may begin with "-".

Exit status:
  0  profile.db and data.db were upgraded or were at version 2 already, and
     qc.db was opened or found unreadable, which fails no run (with --check:
     would be; with --status: profile.db and data.db could be read).
  1  A database failed (would fail); the log says why. It was left exactly as
     it was, and the databases after it were not touched. Also when standard
     output could not take the report.
  2  The command line was refused, or, run as root in a folder that others may
     write, a database, a journal beside it or the log (or a folder on its path)
     is a link that neither root nor the folder's owner owns, or has a second
     hard link; nothing was touched.
SIGINT, SIGTERM or SIGHUP stop a run within a second: the current database is
rolled back and left as it was, the log tells where, and dbupdate ends by that
signal.

Run as root in a folder that another user owns, it runs as that user, with
that user's own groups.
)";

QByteArray usage()
{
    return usageText;
}

QString versionNumber()
{
    return DBUPDATE_VERSION;
}

QByteArray version()
{
    // Qt and SQLite are asked for the versions of the libraries in use at run time, which may
    // differ from the headers compiled against. The QByteArray in the middle is needed: two plain
    // char pointers cannot be added.
    return "dbupdate " DBUPDATE_VERSION "\nQt " + QByteArray(qVersion()) + ", SQLite "
        + sqlite3_libversion() + "\n";
}

// Local time with its offset, as "2026-12-18T14:08:03+01:00".
static QString localTimeWithOffset()
{
    // The clock is read once, so that the time and its offset belong to the same moment even when
    // daylight saving time starts or ends.
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc();
    // The sign is dropped before the split, or hours and minutes would both carry it. An offset of
    // -12600 seconds gives 210 minutes, then 3 and 30, so the text ends in "-03:30"; an offset of
    // 0 ends in "+00:00".
    const int minutes = qAbs(offset) / 60;
    return now.toString("yyyy-MM-ddTHH:mm:ss") + (offset < 0 ? '-' : '+')
        + compose("%1:%2", QString::number(minutes / 60).rightJustified(2, '0'),
                  QString::number(minutes % 60).rightJustified(2, '0'));
}

Messages::Entry runStarted(bool check)
{
    // The words for a check bring their own trailing space, since %2 and %3 touch: without a check
    // nothing stands between "started " and the time.
    return {QtDebugMsg,
            compose("dbupdate %1 started %2%3 in %4", DBUPDATE_VERSION, check ? "a check " : "",
                    localTimeWithOffset(), OutsideText::workingFolder())};
}

Messages::Entry statusStarted()
{
    return {QtDebugMsg,
            compose("dbupdate %1 started a status report %2 in %3", DBUPDATE_VERSION,
                    localTimeWithOffset(), OutsideText::workingFolder())};
}

Messages::Entry translationLoaded(const OutsideText &name, const OutsideText &file)
{
    return {QtDebugMsg, compose("translation %1 loaded from %2", name, file)};
}

Messages::Entry translationNotFound(const OutsideText &name, const QStringList &folders,
                                    bool anotherLoaded)
{
    // The ending about the labels is left out once another translation was loaded, because they
    // may then be translated after all.
    return {QtWarningMsg,
            compose("translation %1 not found in %2%3", name, folders.join(", "),
                    anotherLoaded ? "" : "; the labels stay untranslated")};
}

Messages::Entry translationNotOwned(const OutsideText &name, const OutsideText &file,
                                    const OutsideText &owner)
{
    // The lookup logs this and goes on with the next folder, so the same name may still be loaded
    // from elsewhere after this warning.
    return {QtWarningMsg,
            compose("translation %1: %2 is not loaded, since it belongs to %3, neither root nor "
                    "the folder's owner, in a folder that others may write",
                    name, file, owner)};
}

QByteArray damagedTranslation(const OutsideText &name)
{
    // A crash handler cannot safely format text, so this has to be built before the loading
    // starts. CrashGuard keeps at most 1024 bytes of a report and cuts off the rest.
    return compose("The translation %1 is damaged: Qt's translation loader crashed or hung on it. "
                   "No database was touched.",
                   name)
        .toLocal8Bit();
}

// The parser quotes the option it did not know.
QByteArray commandLineRefused(const OutsideText &parserError)
{
    return Messages::onStandardError(compose("%1 See dbupdate --help", parserError));
}

QByteArray checkAndStatus()
{
    return Messages::onStandardError(
        "--check and --status exclude each other. See dbupdate --help");
}

QByteArray loneDash()
{
    return Messages::onStandardError("Unknown option '-'. See dbupdate --help");
}

QByteArray waitNotSeconds(const OutsideText &value)
{
    // The upper limit comes from the constant, so "--wait -1" is answered with "from 0 to 86400,
    // not '-1'". The value can be as long as an argument may be, hence its shortened form.
    return Messages::onStandardError(compose(
        "--wait takes a whole number of seconds from 0 to %1, not '%2'. See dbupdate --help",
        maxWaitSeconds, value.shortened()));
}

QByteArray logFileNotOpened(const OutsideText &path, const QString &reason)
{
    return Messages::onStandardError(
        compose("cannot open the log file %1 (%2); messages go to standard error", path, reason));
}

QByteArray logFileIsADatabase(const OutsideText &path, const QString &file, const QString &database)
{
    // With file and database both "data.db" this reads "the database data.db"; with file
    // "data.db-journal" it names the journal first and then the database it belongs to.
    const QString what = file == database
        ? "the database " + database
        : compose("%1, a file that SQLite keeps beside the database %2", file, database);
    return Messages::onStandardError(
        compose("the log file %1 is %2; name another file. See dbupdate --help", path, what));
}

// A side file is told apart from the database it belongs to.
static QString fileNamed(const OutsideText &name, const QString &database)
{
    // The callers put the result in as a plain QString, no longer marked as outside text, so the
    // name has to be escaped here.
    if (database.isEmpty())
        return name.escaped();
    // The comma at the end closes the inserted phrase, since the callers go on with "is a symbolic
    // link" or "has more than one hard link".
    return compose("%1, a file that SQLite keeps beside the database %2,", name, database);
}

QByteArray plantedLink(const OutsideText &name, const QString &database)
{
    return Messages::onStandardError(
        compose("%1 is a symbolic link that neither root nor the folder's owner owns, in a folder "
                "that others may write; root does not follow it. Remove the link, or run as the "
                "folder's owner",
                fileNamed(name, database)));
}

QByteArray hardLinked(const OutsideText &name, const QString &database)
{
    // A hard link has no owner of its own, unlike a symbolic link, so the message can name none. A
    // copy helps because it is a new file with a single name.
    return Messages::onStandardError(
        compose("%1 has more than one hard link, in a folder that others may write; root does not "
                "write it, since another name may give it any file of the machine. Copy it to a "
                "file of its own, or run as the folder's owner",
                fileNamed(name, database)));
}

QByteArray identityNotTaken(const OutsideText &reason)
{
    // The text promises that nothing was touched, so it is only true if returned before a database
    // or the log is opened.
    return Messages::onStandardError(
        compose("cannot run as the owner of the working folder (%1); nothing was touched", reason));
}

QByteArray folderNotReachable(const OutsideText &folder, const OutsideText &user)
{
    // The folder argument is the one that blocks the way, not the working folder: if "/srv/lab" is
    // closed to the user and the work is in "/srv/lab/db", %3 is the first and %2 the second.
    return Messages::onStandardError(
        compose("%1 cannot reach the working folder %2 by its full path, by which SQLite opens the "
                "databases: %1 may not pass %3. Let %1 pass %3, or move the databases; nothing was "
                "touched",
                user, OutsideText::workingFolder(), folder));
}

}
