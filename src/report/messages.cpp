#include "messages.h"

#include <cmath>
#include <csignal>
#include <sqlite3.h>

namespace Messages {

QString interruptedRunFound()
{
    return "a run was interrupted; the check restores it first, as any run would";
}

QString interruptedRunRestored()
{
    return "a run had been interrupted, and the check restored it first, as any run would";
}

// A size to a tenth of the largest unit it holds one of: rounded up where it is needed, so that
// the space an installer frees is never too little, and down where it is free.
static QString size(qint64 bytes, bool roundUp)
{
    const double unit = bytes >= 1e9 ? 1e9 : bytes >= 1e6 ? 1e6 : 1e3;
    const double tenths = bytes / unit * 10;
    const QString figure
        = QString::number((roundUp ? std::ceil(tenths) : std::floor(tenths)) / 10, 'f', 1);
    return compose("%1 %2", figure, unit == 1e9 ? "GB" : unit == 1e6 ? "MB" : "kB");
}

// The extra space the folder lacks, named with the folder.
static QString freeMore(qint64 needed, qint64 free)
{
    return compose("free %1 more in %2", size(needed - free, true), OutsideText::workingFolder());
}

QString spaceNeeded(qint64 needed, qint64 free)
{
    const QString measured
        = compose("needs %1 free at its peak, %2 free", size(needed, true), size(free, false));
    return needed > free ? measured + "; " + freeMore(needed, free) : measured;
}

// Where a check found the free space short of what the upgrade needs.
static bool spaceShort(const Outcome &outcome)
{
    return outcome.spaceFree >= 0 && outcome.spaceNeeded > outcome.spaceFree;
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
        return compose("signal %1", signalNumber);
    }
}

QString stoppedBy(int signalNumber)
{
    return "the run was stopped by " + signalName(signalNumber);
}

// How long the run waited for another program's lock, as --wait set it.
static QString lockWait(const Outcome &outcome)
{
    if (outcome.lockWaitSeconds == 0)
        return " (it was locked, and --wait 0 does not wait)";
    return compose(" (it stayed locked for %1 s)", outcome.lockWaitSeconds);
}

// A cause in two parts: what an installer can show its user, and what the engineer reads on.
struct CauseWords
{
    QString summary;
    QString detail;
};

// Where the log holds a check's findings, above its outcome entry.
static const char seeAbove[] = "see above";

// Who holds the lock, where the kernel named the process.
static QString lockHolder(const Outcome &outcome)
{
    if (outcome.lockHolderPid <= 0)
        return "another program is using it";
    if (outcome.lockHolderIsThisProgram)
        return compose("another dbupdate (pid %1) is upgrading this folder", outcome.lockHolderPid);
    if (outcome.lockHolderName.isEmpty())
        return compose("the program with pid %1 holds %2", outcome.lockHolderPid, outcome.file);
    return compose("the program %1 (pid %2) holds %3", outcome.lockHolderName.shortened(),
                   outcome.lockHolderPid, outcome.file);
}

static CauseWords causeWords(const Outcome &outcome)
{
    using Cause = Outcome::Cause;
    switch (outcome.cause) {
    case Cause::Locked:
        return {lockHolder(outcome), lockWait(outcome)};
    case Cause::Damaged:
        return {"it is damaged",
                outcome.check.isEmpty() ? compose(" (%1)", seeAbove)
                                        : compose(" (%1, %2)", outcome.check, seeAbove)};
    case Cause::ReadWriteError:
        return {"a read or write error", QString()};
    case Cause::DiskFull:
        if (spaceShort(outcome))
            return {compose("it needs %1 free at its peak, and %2 are free",
                            size(outcome.spaceNeeded, true), size(outcome.spaceFree, false)),
                    QString()};
        return {"the disk is full", QString()};
    case Cause::ReadOnly:
    case Cause::CannotOpen:
        if (!outcome.readOnlyMount.isEmpty())
            return {compose("its file system is mounted read-only, at %1", outcome.readOnlyMount),
                    QString()};
        if (outcome.immutable)
            return {"it is marked immutable", QString()};
        if (outcome.sideFileIsLink)
            return {compose("%1 is a link that SQLite does not follow for a file it keeps beside "
                            "the database",
                            outcome.sideFile),
                    QString()};
        if (!outcome.sideFile.isEmpty())
            return {compose("%1 belongs to %2, and %3 may not write it", outcome.sideFile,
                            outcome.fileOwner, outcome.runningUser),
                    QString()};
        if (!outcome.folderOwner.isEmpty())
            return {ownerMayNotWrite(outcome.fileOwner, outcome.folderOwner), QString()};
        if (outcome.folderNotWritable)
            return {"its folder cannot be written, and SQLite keeps the database's journal there",
                    QString()};
        if (outcome.cause == Cause::ReadOnly)
            return {"it is read-only", QString()};
        return {"it cannot be opened", QString()};
    case Cause::NotCreated:
        return {"it could not be created", compose(" (%1)", outcome.error)};
    case Cause::PlantedLink:
        return {"it became a symbolic link that neither root nor the folder's owner owns",
                QString()};
    case Cause::NotADatabase:
        return {"it is not a database", QString()};
    case Cause::NotAFile:
        if (!outcome.sideFile.isEmpty())
            return {compose("%1 is %2, not a file", outcome.sideFile, outcome.error), QString()};
        return {compose("it is %1, not a file", outcome.error), QString()};
    case Cause::RefusedRow:
        if (outcome.refusedKey.isEmpty())
            return {compose("the rows of table %1 were refused", outcome.refusedTable.shortened()),
                    compose(": %1", outcome.error.shortened())};
        return {compose("the row with %1 of table %2 was refused", outcome.refusedKey.shortened(),
                        outcome.refusedTable.shortened()),
                compose(": %1", outcome.error.shortened())};
    case Cause::VersionNotWritten:
        return {"the new version could not be written", QString()};
    case Cause::Stopped:
        if (outcome.checkOnly)
            return {"the check was stopped before it finished", QString()};
        return {stoppedBy(outcome.stopSignal), QString()};
    case Cause::OtherFault:
    case Cause::None:
        break;
    }
    return {"the database failed",
            compose(" (SQLite result code %1: %2)", outcome.resultCode, outcome.error.shortened())};
}

// The rows of a uniqueness conflict, as a person names them: "the names of the users with id 1
// and id 8".
static QString collidingRows(const Outcome &outcome)
{
    const Collision &collision = outcome.collision;
    const QString rows
        = compose("with %1 and %2", collision.key.shortened(), outcome.refusedKey.shortened());
    if (collision.column.isWord("name"))
        return compose("the names of the %1s %2", outcome.refusedTable.shortened(), rows);
    return compose("the %1 values of the %2 rows %3", collision.column.shortened(),
                   outcome.refusedTable.shortened(), rows);
}

static QString fixTheRow(const Outcome &outcome)
{
    const QString change = outcome.collision.column.isWord("name") ? "rename" : "change";
    switch (outcome.collision.likeness) {
    case Collision::Likeness::Same:
        return compose("%1 are the same: %2 one", collidingRows(outcome), change);
    case Collision::Likeness::LetterCase:
        return compose("%1 differ only in letter case: %2 one", collidingRows(outcome), change);
    case Collision::Likeness::Collation:
        break;
    }
    return compose("%1 are equal as the table compares them: %2 one", collidingRows(outcome),
                   change);
}

static const char runAgain[] = "then run dbupdate again";

// The next step where the user may not write what the run must write.
static QString letWrite(const OutsideText &user, const QString &what, const OutsideText &owner)
{
    return compose("let %1 write %2 (it belongs to %3), %4", user, what, owner, runAgain);
}

static QString cannotOpenStep(const Outcome &outcome)
{
    if (!outcome.folderOwner.isEmpty())
        return letWrite(outcome.folderOwner, outcome.file, outcome.fileOwner);
    return compose("make %1 readable and writable to the user that runs dbupdate, %2", outcome.file,
                   runAgain);
}

// qc.db fails no run, since nothing upgrades or reads it here; but the analyser software reads
// it.
static QString repairWithoutSteps(const Outcome &outcome)
{
    return compose("restore %1 from a backup or repair it: it has no upgrade steps, but the "
                   "analyser software will not read it either",
                   outcome.file);
}

QString nextStep(const Outcome &outcome)
{
    using Cause = Outcome::Cause;
    const QString &file = outcome.file;
    if (!outcome.hasUpgradeSteps)
        return repairWithoutSteps(outcome);
    switch (outcome.cause) {
    case Cause::Locked:
        if (outcome.lockHolderPid > 0)
            return outcome.lockHolderIsThisProgram ? QString("wait for it to end")
                                                   : compose("close it, %1", runAgain);
        return compose("close the program that uses %1 (the analyser software), %2", file,
                       runAgain);
    case Cause::Damaged:
    case Cause::NotADatabase:
        return compose("restore %1 from a backup or repair it before the upgrade", file);
    case Cause::ReadWriteError:
        return compose("check the disk that holds %1, %2", file, runAgain);
    case Cause::DiskFull:
        if (spaceShort(outcome))
            return freeMore(outcome.spaceNeeded, outcome.spaceFree) + ", " + runAgain;
        return compose("free disk space in %1, %2", OutsideText::workingFolder(), runAgain);
    case Cause::ReadOnly:
    case Cause::CannotOpen:
        if (!outcome.readOnlyMount.isEmpty())
            return compose("remount %1 read-write, %2", outcome.readOnlyMount, runAgain);
        if (outcome.immutable)
            return compose("clear the immutable attribute of %1 (chattr -i), %2", file, runAgain);
        if (outcome.sideFileIsLink)
            return compose("remove it, %1", runAgain);
        if (!outcome.sideFile.isEmpty())
            return letWrite(outcome.runningUser, outcome.sideFile, outcome.fileOwner);
        if (outcome.cause == Cause::CannotOpen)
            return cannotOpenStep(outcome);
        if (outcome.folderOwner.isEmpty() && !outcome.runningUser.isEmpty())
            return letWrite(outcome.runningUser,
                            outcome.folderNotWritable
                                ? compose("the folder %1", OutsideText::workingFolder())
                                : file,
                            outcome.ownerOfTheUnwritable);
        return cannotOpenStep(outcome);
    case Cause::NotCreated:
        return compose("make sure %1 can be created in %2, %3", file, OutsideText::workingFolder(),
                       runAgain);
    case Cause::PlantedLink:
        return compose("remove the link %1, %2", file, runAgain);
    case Cause::NotAFile:
        if (!outcome.sideFile.isEmpty())
            return compose("remove %1, which SQLite keeps beside the database, %2",
                           outcome.sideFile, runAgain);
        return compose("put the database file in the place of %1, or remove it so that a run "
                       "creates it, %2",
                       file, runAgain);
    case Cause::RefusedRow:
        if (!outcome.collision.key.isEmpty())
            return fixTheRow(outcome) + ", " + runAgain;
        if (!outcome.refusedKey.isEmpty())
            return compose("correct the row with %1 of table %2, %3",
                           outcome.refusedKey.shortened(), outcome.refusedTable.shortened(),
                           runAgain);
        return compose("correct the rows of table %1, %2", outcome.refusedTable.shortened(),
                       runAgain);
    case Cause::Stopped:
        return outcome.checkOnly ? "run it again" : "run dbupdate again to finish the upgrade";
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

// What the log holds above the outcome entry, for a text that stands alone: the check's findings,
// each row on a line of its own, or SQLite's message.
static QString damageFound(const Outcome &outcome)
{
    const OutsideText found = outcome.error.withLineBreaksAs("; ");
    return outcome.check.isEmpty() ? compose(" (%1)", found.shortened())
                                   : compose(" (%1: %2)", outcome.check, found);
}

QString causeText(const Outcome &outcome)
{
    const CauseWords words = causeWords(outcome);
    if (outcome.cause == Outcome::Cause::Damaged)
        return words.summary + damageFound(outcome);
    return words.summary + words.detail;
}

static QString atVersion(const Outcome &outcome)
{
    return outcome.versionBefore < 0 ? QString()
                                     : compose(", at version %1", outcome.versionBefore);
}

// The time a database took, from its begin entry to its outcome, or the run took.
QString seconds(qint64 milliseconds)
{
    return QString::number(milliseconds / 1000.0, 'f', 2) + " s";
}

static QString took(const Outcome &outcome, const char *word)
{
    return outcome.milliseconds < 0 ? QString()
                                    : compose(" %1 %2", word, seconds(outcome.milliseconds));
}

static Entry successEntry(const Outcome &outcome, bool check)
{
    const QString &file = outcome.file;
    const QString time = took(outcome, "in");
    if (outcome.versionBefore != 2) {
        return {QtDebugMsg,
                compose("%1: %2 from version %3 to version 2%4", file,
                        check ? "would be upgraded" : "upgraded", outcome.versionBefore, time)};
    }
    if (file != "profile.db")
        return {QtDebugMsg, file + ": already at version 2" + time};
    return {QtDebugMsg,
            file + ": already at version 2; "
                + (check ? "a run would refresh the settings" : "the settings were refreshed")
                + time};
}

// Why qc.db, which has no upgrade steps, cannot be opened: the kernel's words where the run could
// not create it, SQLite's where SQLite could not open it.
static QString cannotBeOpened(const Outcome &outcome)
{
    if (outcome.cause == Outcome::Cause::NotCreated)
        return outcome.error.escaped();
    if (outcome.cause == Outcome::Cause::NotAFile)
        return causeSummary(outcome);
    return QString::fromUtf8(sqlite3_errstr(outcome.resultCode));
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
                compose("%1: cannot be opened (%2)%3; %4", file, cannotBeOpened(outcome),
                        took(outcome, "after"), nextStep(outcome))};
    }
    if (outcome.succeeded)
        return successEntry(outcome, check);
    const CauseWords words = causeWords(outcome);
    const QString time = took(outcome, "after");
    // A check that was cut short found no fault with the database.
    if (check && outcome.cause == Outcome::Cause::Stopped)
        return {QtWarningMsg,
                compose("%1: not checked to the end%2; left as it was%3: %4; %5", file, time,
                        atVersion(outcome), words.summary, nextStep(outcome))};
    if (check)
        return {QtCriticalMsg,
                compose("%1: would not be upgraded%2: %3%4; %5", file, time, words.summary,
                        words.detail, nextStep(outcome))};
    // A file that the run created and then removed was never a database of the lab's.
    const QString leftAs = outcome.createdFileRemoved
        ? QString("removed again, since this run had created it")
        : "left as it was" + atVersion(outcome);
    return {QtCriticalMsg,
            compose("%1: not upgraded%2; %3: %4%5; %6", file, time, leftAs, words.summary,
                    words.detail, nextStep(outcome))};
}

Entry finished(int status, qint64 milliseconds, const OutsideText &outputRefusal)
{
    const QString entry
        = compose("dbupdate finished with status %1 in %2", status, seconds(milliseconds));
    if (outputRefusal.isEmpty())
        return {QtDebugMsg, entry};
    return {QtDebugMsg,
            compose("%1; standard output did not take the report: %2", entry, outputRefusal)};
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

QString danglingLink()
{
    return "it is a link to a file that does not exist";
}

QString ownerMayNotWrite(const OutsideText &fileOwner, const OutsideText &folderOwner)
{
    return compose("it belongs to %1, and the folder's owner %2 may not write it", fileOwner,
                   folderOwner);
}

}
