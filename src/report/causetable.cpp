/*
 * Puts the cause of a database's failure into words for people and a keyword for scripts. Each row
 * of the table joins a cause to its keyword and to three functions, which give the reason, a
 * detail to append to it and the next step. They compose their text from the Outcome alone and
 * change nothing, so the fields that a cause's functions read must be filled in before they are
 * called. causeEntry() finds the row; causes that differ only in their remedy share a keyword, and
 * rows share functions where the words are the same.
 */
#include "causetable.h"

#include "messages.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using Cause = Outcome::Cause;

// Ends a next step after a comma, so it begins in lower case and has no full stop.
static const char runAgain[] = "then run dbupdate again";

// A size to a tenth of the largest unit it holds one of: rounded up where it is needed, so that
// the space an installer frees is never too little, and down where it is free.
QString spaceSize(qint64 bytes, bool roundUp)
{
    // 1,234,567 bytes are 12.3 tenths of a MB: "1.3 MB" rounded up, "1.2 MB" rounded down. The
    // unit is chosen before the rounding, so 999,999 bytes rounded up give "1000.0 kB", and a size
    // below 1000 bytes is told in kB too.
    const double unit = bytes >= 1e9 ? 1e9 : bytes >= 1e6 ? 1e6 : 1e3;
    const double tenths = bytes / unit * 10;
    const QString figure
        = QString::number((roundUp ? std::ceil(tenths) : std::floor(tenths)) / 10, 'f', 1);
    return compose("%1 %2", figure, unit == 1e9 ? "GB" : unit == 1e6 ? "MB" : "kB");
}

QString freeMore(qint64 needed, qint64 free)
{
    // needed must be greater than free. The bytes are subtracted before the rounding, so the
    // figure can be a tenth below the difference of the two sizes as shown: 2,510,000 needed (2.6
    // MB) and 1,090,000 free (1.0 MB) give 1.5 MB.
    return compose("free %1 more in %2", spaceSize(needed - free, true),
                   OutsideText::workingFolder());
}

// Where a check found the free space short of what the upgrade needs.
static bool spaceShort(const Outcome &outcome)
{
    // A negative spaceFree stands for no figure and does not count as short; free space equal to
    // the need is enough.
    return outcome.spaceFree >= 0 && outcome.spaceNeeded > outcome.spaceFree;
}

static QString noDetail(const Outcome &)
{
    // Fills the detail's place in the table, so that a caller can call it for any cause and append
    // the result untested.
    return QString();
}

static QString lockHolder(const Outcome &outcome)
{
    // Says as much as is known of the holder: without a pid nothing about it, without a name the
    // pid alone.
    if (outcome.lockHolderPid <= 0)
        return "another program is using it";
    if (outcome.lockHolderName.isEmpty())
        return compose("the program with pid %1 holds %2", outcome.lockHolderPid, outcome.file);
    return compose("the program %1 (pid %2) holds %3", outcome.lockHolderName.shortened(),
                   outcome.lockHolderPid, outcome.file);
}

// How long the run waited for another program's lock, as --wait set it.
static QString lockedFor(const Outcome &outcome)
{
    // A wait of 0 has its own words, since "stayed locked for 0 s" would not tell that the run did
    // not wait at all.
    if (outcome.lockWaitSeconds == 0)
        return " (it was locked, and --wait 0 does not wait)";
    return compose(" (it stayed locked for %1 s)", outcome.lockWaitSeconds);
}

static QString closeTheHolder(const Outcome &outcome)
{
    // The same test of the pid as in lockHolder(), so that the step speaks of a holder exactly
    // where the reason names one.
    if (outcome.lockHolderPid > 0)
        return compose("close the program that holds %1, %2", outcome.file, runAgain);
    return compose("close the program that uses %1 (the analyser software), %2", outcome.file,
                   runAgain);
}

static QString restoreBeforeTheUpgrade(const Outcome &outcome)
{
    return compose("restore %1 from a backup or repair it before the upgrade", outcome.file);
}

// The next step where the user may not write what the run must write.
static QString letWrite(const OutsideText &user, const QString &what, const OutsideText &owner)
{
    return compose("let %1 write %2 (it belongs to %3), %4", user, what, owner, runAgain);
}

static QString makeWritable(const Outcome &outcome)
{
    return compose("make %1 readable and writable to the user that runs dbupdate, %2", outcome.file,
                   runAgain);
}

// Root may write any file: where the run is root's, no user is named.
static QString letTheRunningUserWrite(const Outcome &outcome, const QString &what)
{
    // The fallback does not use what: for a folder that cannot be written, it too names the
    // database file.
    if (outcome.runningUser.isEmpty())
        return makeWritable(outcome);
    return letWrite(outcome.runningUser, what, outcome.ownerOfTheUnwritable);
}

static QString ownerMayNotWrite(const Outcome &outcome)
{
    return Messages::ownerMayNotWrite(outcome.fileOwner, outcome.folderOwner);
}

static QString letTheFolderOwnerWrite(const Outcome &outcome)
{
    // The user to be let in is the folder's owner, as in ownerMayNotWrite(), and not runningUser.
    return letWrite(outcome.folderOwner, outcome.file, outcome.fileOwner);
}

static QString sideFileIsALink(const Outcome &outcome)
{
    // Serves both the read-only and the cannot-open cause, which then differ in their keyword
    // alone; the same holds for sideFileIsAnotherUsers().
    return compose("%1 is a link that SQLite does not follow for a file it keeps beside the "
                   "database",
                   outcome.sideFile);
}

static QString removeIt(const Outcome &)
{
    // "It" is the link that sideFileIsALink() has just named, so this step makes sense only after
    // that reason.
    return compose("remove it, %1", runAgain);
}

static QString sideFileIsAnotherUsers(const Outcome &outcome)
{
    // For these causes fileOwner must hold the owner of the side file, not that of the database;
    // letWriteTheSideFile() relies on the same.
    return compose("%1 belongs to %2, and %3 may not write it", outcome.sideFile, outcome.fileOwner,
                   outcome.runningUser);
}

static QString letWriteTheSideFile(const Outcome &outcome)
{
    return letWrite(outcome.runningUser, outcome.sideFile, outcome.fileOwner);
}

static QString refusedRows(const Outcome &outcome)
{
    // Without a key no single row can be named, and the sentence falls back to the table.
    if (outcome.refusedKey.isEmpty())
        return compose("the rows of table %1 were refused", outcome.refusedTable.shortened());
    return compose("the row with %1 of table %2 was refused", outcome.refusedKey.shortened(),
                   outcome.refusedTable.shortened());
}

// The rows of a uniqueness conflict, as a person names them: "the names of the users with id 1
// and id 8".
static QString collidingRows(const Outcome &outcome)
{
    const Collision &collision = outcome.collision;
    const QString rows
        = compose("with %1 and %2", collision.key.shortened(), outcome.refusedKey.shortened());
    // The table's name is taken as a singular and gets an "s". Any other column is named itself:
    // for column email of table user, "the email values of the user rows with id 1 and id 8".
    if (collision.column.isWord("name"))
        return compose("the names of the %1s %2", outcome.refusedTable.shortened(), rows);
    return compose("the %1 values of the %2 rows %3", collision.column.shortened(),
                   outcome.refusedTable.shortened(), rows);
}

static QString fixTheRow(const Outcome &outcome)
{
    // Tests the column as collidingRows() does, so that the verb fits its words: names are
    // renamed, other values changed.
    const QString change = outcome.collision.column.isWord("name") ? "rename" : "change";
    switch (outcome.collision.likeness) {
    case Collision::Likeness::Same:
        return compose("%1 are the same: %2 one", collidingRows(outcome), change);
    case Collision::Likeness::LetterCase:
        return compose("%1 differ only in letter case: %2 one", collidingRows(outcome), change);
    case Collision::Likeness::Collation:
        // Leaves the switch for the general sentence below, which claims no more than that the
        // table's comparison finds the values equal.
        break;
    }
    return compose("%1 are equal as the table compares them: %2 one", collidingRows(outcome),
                   change);
}

static QString correctTheRows(const Outcome &outcome)
{
    // From the most exact advice to the least. The collision has to be tested first: its sentence
    // names refusedKey as well, so testing that key before it would hide the other row of the
    // conflict.
    if (!outcome.collision.key.isEmpty())
        return fixTheRow(outcome) + ", " + runAgain;
    if (!outcome.refusedKey.isEmpty())
        return compose("correct the row with %1 of table %2, %3", outcome.refusedKey.shortened(),
                       outcome.refusedTable.shortened(), runAgain);
    return compose("correct the rows of table %1, %2", outcome.refusedTable.shortened(), runAgain);
}

static QString theDatabaseFailed(const Outcome &)
{
    // Says little on purpose of None and OtherFault, which have no words of their own;
    // sqliteSays() adds SQLite's code and message to it.
    return "the database failed";
}

static QString sqliteSays(const Outcome &outcome)
{
    return compose(" (SQLite result code %1: %2)", outcome.resultCode, outcome.error.shortened());
}

static QString sendTheLog(const Outcome &)
{
    return "run dbupdate again; if it fails the same way, send the log to service";
}

// The keywords are part of the tool's interface: scripts match them, so they never change.
static const CauseEntry causes[] = {
    {Cause::None, "", theDatabaseFailed, sqliteSays, sendTheLog},
    {Cause::Locked, "locked", lockHolder, lockedFor, closeTheHolder},
    {Cause::LockedByAnotherRun, "locked",
     [](const Outcome &outcome) {
         // Shares the keyword of Locked, but the holder is a run of this same tool, so the next
         // step is to wait for it and not to close it.
         return compose("another dbupdate (pid %1) is upgrading this folder",
                        outcome.lockHolderPid);
     },
     lockedFor, [](const Outcome &) { return QString("wait for it to end"); }},
    {Cause::Damaged, "damaged", [](const Outcome &) { return QString("it is damaged"); },
     [](const Outcome &outcome) {
         // The check's name is left out when empty, which would otherwise leave a bare comma after
         // the bracket.
         return outcome.check.isEmpty() ? compose(" (%1)", seeAbove)
                                        : compose(" (%1, %2)", outcome.check, seeAbove);
     },
     restoreBeforeTheUpgrade},
    {Cause::ReadWriteError, "io-error",
     [](const Outcome &) { return QString("a read or write error"); }, noDetail,
     [](const Outcome &outcome) {
         return compose("check the disk that holds %1, %2", outcome.file, runAgain);
     }},
    {Cause::DiskFull, "disk-full",
     [](const Outcome &outcome) {
         // The need is rounded up and the free space down, so that a small shortage still shows:
         // 1,010,000 needed and 1,005,000 free read as 1.1 MB and 1.0 MB, where rounding to the
         // nearest would give 1.0 MB twice.
         if (spaceShort(outcome))
             return compose("it needs %1 free at its peak, and %2 are free",
                            spaceSize(outcome.spaceNeeded, true),
                            spaceSize(outcome.spaceFree, false));
         return QString("the disk is full");
     },
     noDetail,
     [](const Outcome &outcome) {
         // The same test as for the reason, so that both give figures or neither does.
         if (spaceShort(outcome))
             return freeMore(outcome.spaceNeeded, outcome.spaceFree) + ", " + runAgain;
         return compose("free disk space in %1, %2", OutsideText::workingFolder(), runAgain);
     }},
    {Cause::ReadOnly, "read-only", [](const Outcome &) { return QString("it is read-only"); },
     noDetail,
     [](const Outcome &outcome) { return letTheRunningUserWrite(outcome, outcome.file); }},
    {Cause::ReadOnlyMount, "read-only",
     [](const Outcome &outcome) {
         return compose("its file system is mounted read-only, at %1", outcome.readOnlyMount);
     },
     noDetail,
     [](const Outcome &outcome) {
         // The step names the mount point and not the file, because no change to the file's
         // permissions makes a read-only mount writable.
         return compose("remount %1 read-write, %2", outcome.readOnlyMount, runAgain);
     }},
    {Cause::Immutable, "read-only",
     [](const Outcome &) { return QString("it is marked immutable"); }, noDetail,
     [](const Outcome &outcome) {
         // Permissions do not lift this attribute, not even for root, so the step names the
         // command that does.
         return compose("clear the immutable attribute of %1 (chattr -i), %2", outcome.file,
                        runAgain);
     }},
    {Cause::FolderNotWritable, "read-only",
     [](const Outcome &) {
         return QString("its folder cannot be written, and SQLite keeps the database's journal "
                        "there");
     },
     noDetail,
     [](const Outcome &outcome) {
         return letTheRunningUserWrite(outcome,
                                       compose("the folder %1", OutsideText::workingFolder()));
     }},
    {Cause::ReadOnlyForFolderOwner, "read-only", ownerMayNotWrite, noDetail,
     letTheFolderOwnerWrite},
    {Cause::ReadOnlySideFileLink, "read-only", sideFileIsALink, noDetail, removeIt},
    {Cause::ReadOnlySideFileOwner, "read-only", sideFileIsAnotherUsers, noDetail,
     letWriteTheSideFile},
    {Cause::CannotOpen, "cannot-open",
     [](const Outcome &) { return QString("it cannot be opened"); }, noDetail, makeWritable},
    {Cause::CannotOpenForFolderOwner, "cannot-open", ownerMayNotWrite, noDetail,
     letTheFolderOwnerWrite},
    {Cause::CannotOpenSideFileLink, "cannot-open", sideFileIsALink, noDetail, removeIt},
    {Cause::CannotOpenSideFileOwner, "cannot-open", sideFileIsAnotherUsers, noDetail,
     letWriteTheSideFile},
    {Cause::NotCreated, "cannot-create",
     [](const Outcome &) { return QString("it could not be created"); },
     [](const Outcome &outcome) { return compose(" (%1)", outcome.error); },
     [](const Outcome &outcome) {
         return compose("make sure %1 can be created in %2, %3", outcome.file,
                        OutsideText::workingFolder(), runAgain);
     }},
    {Cause::PlantedLink, "planted-link",
     [](const Outcome &) {
         // main() refuses links of this kind before the run begins, under the same keyword;
         // "became" fits one that turned up after that.
         return QString("it became a symbolic link that neither root nor the folder's owner owns");
     },
     noDetail,
     [](const Outcome &outcome) {
         return compose("remove the link %1, %2", outcome.file, runAgain);
     }},
    {Cause::NotADatabase, "not-a-database",
     [](const Outcome &) { return QString("it is not a database"); }, noDetail,
     restoreBeforeTheUpgrade},
    {Cause::NotAFile, "not-a-file",
     [](const Outcome &outcome) { return compose("it is %1, not a file", outcome.error); },
     noDetail,
     [](const Outcome &outcome) {
         return compose("put the database file in the place of %1, or remove it so that a run "
                        "creates it, %2",
                        outcome.file, runAgain);
     }},
    {Cause::SideFileNotAFile, "not-a-file",
     [](const Outcome &outcome) {
         // error holds the kind of the file here, such as "a FIFO", and no message of SQLite's, so
         // it must read well after "is".
         return compose("%1 is %2, not a file", outcome.sideFile, outcome.error);
     },
     noDetail,
     [](const Outcome &outcome) {
         return compose("remove %1, which SQLite keeps beside the database, %2", outcome.sideFile,
                        runAgain);
     }},
    {Cause::RefusedRow, "refused-row", refusedRows,
     [](const Outcome &outcome) { return compose(": %1", outcome.error.shortened()); },
     correctTheRows},
    {Cause::VersionNotWritten, "version-not-written",
     [](const Outcome &) { return QString("the new version could not be written"); }, noDetail,
     sendTheLog},
    {Cause::Stopped, "stopped",
     [](const Outcome &outcome) { return Messages::stoppedBy(outcome.stopSignal); }, noDetail,
     [](const Outcome &) { return QString("run dbupdate again to finish the upgrade"); }},
    {Cause::CheckStopped, "stopped",
     [](const Outcome &) { return QString("the check was stopped before it finished"); }, noDetail,
     [](const Outcome &) { return QString("run it again"); }},
    {Cause::OtherFault, "sqlite-error", theDatabaseFailed, sqliteSays, sendTheLog},
};

// A cause added without its entry fails the build here.
static_assert(std::size(causes) == std::size_t(Cause::OtherFault) + 1);

const CauseEntry &causeEntry(Outcome::Cause cause)
{
    // Searches by cause, so the order of the rows is free. The result is used without a test for
    // the end, so each cause needs a row; the size check above only counts them, which means that
    // no two rows may carry the same cause. The reference stays valid for the whole run, as the
    // table is static.
    return *std::find_if(std::begin(causes), std::end(causes),
                         [cause](const CauseEntry &entry) { return entry.cause == cause; });
}
