#ifndef OUTCOME_H
#define OUTCOME_H

#include "outsidetext.h"

#include <QString>
#include <QtGlobal>

// The row that a refused row collides with under a uniqueness constraint.
struct Collision
{
    // How the two values compare.
    enum class Likeness { Same, LetterCase, Collation };
    // The constrained column, and the colliding row's key ("id 1"); empty when none was found.
    OutsideText column;
    OutsideText key;
    Likeness likeness = Likeness::Same;
};

// What became of one database in a run, as the log's outcome entry tells it.
struct Outcome
{
    // Why a database was not upgraded. A cause that is worded or cured differently by what the
    // run found out about it is a cause of its own: each is one entry of the table of causes.
    enum class Cause {
        None,
        // The holder is no other run of this program, or unknown where lockHolderPid is 0.
        Locked,
        LockedByAnotherRun,
        Damaged,
        ReadWriteError,
        DiskFull,
        // SQLite could not write the file; where the run does not run as root, runningUser may
        // not write what ownerOfTheUnwritable owns.
        ReadOnly,
        // At readOnlyMount.
        ReadOnlyMount,
        // Marked immutable, which root may not write either.
        Immutable,
        // The file may be written, but not its folder, where SQLite keeps the journal.
        FolderNotWritable,
        // The run took the folder owner's identity, and folderOwner may not write what fileOwner
        // owns.
        ReadOnlyForFolderOwner,
        // sideFile, which SQLite keeps beside the database and which kept it from writing the
        // database: a symbolic link, or a file of fileOwner's that runningUser may not write.
        ReadOnlySideFileLink,
        ReadOnlySideFileOwner,
        CannotOpen,
        CannotOpenForFolderOwner,
        CannotOpenSideFileLink,
        CannotOpenSideFileOwner,
        NotCreated,
        PlantedLink,
        NotADatabase,
        // What the name leads to is in error; for SideFileNotAFile, sideFile is that name.
        NotAFile,
        SideFileNotAFile,
        RefusedRow,
        VersionNotWritten,
        // By stopSignal; a check's transaction is rolled back whatever happens, so a stop ends
        // nothing but the check.
        Stopped,
        CheckStopped,
        OtherFault,
    };

    QString file;
    // qc.db has none: opening it is all there is.
    bool hasUpgradeSteps = true;
    bool succeeded = false;
    // The version the database had when the run found it; -1 when it could not be read.
    int versionBefore = -1;
    Cause cause = Cause::None;
    // SQLite's result code and text of the failure that gave the cause; for a name that leads to
    // no regular file, what it leads to ("a FIFO").
    int resultCode = 0;
    OutsideText error;
    // The check whose findings showed the damage, when a check did.
    QString check;
    // The table whose row was refused, and that row's key ("id 8"), empty when no row was.
    OutsideText refusedTable;
    OutsideText refusedKey;
    Collision collision;
    // The details of the causes above that name them.
    OutsideText fileOwner;
    OutsideText folderOwner;
    OutsideText readOnlyMount;
    OutsideText runningUser;
    OutsideText ownerOfTheUnwritable;
    QString sideFile;
    // The process that held the lock the database stayed locked by, as the kernel named it: 0
    // where it named none.
    qint64 lockHolderPid = 0;
    OutsideText lockHolderName;
    // How long the run waited for another program's lock.
    int lockWaitSeconds = 5;
    // The signal that stopped the run, where it did.
    int stopSignal = 0;
    // The run had created the file for the database, and removed it again since it did not
    // upgrade it.
    bool createdFileRemoved = false;
    // What a check measured of the space, in bytes, -1 where it measured nothing: how much the
    // database grew, how much more free space the folder needs at the peak of its turn (what the
    // databases before it grew, and its own growth and journal), and how much the folder's file
    // system has free.
    qint64 spaceGrown = -1;
    qint64 spaceNeeded = -1;
    qint64 spaceFree = -1;
    // How long its turn took, from its begin entry; -1 when it had none.
    qint64 milliseconds = -1;
};

#endif
