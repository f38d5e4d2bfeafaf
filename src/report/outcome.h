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
    // Why a database was not upgraded, in the words of its entry.
    enum class Cause {
        None,
        Locked,
        Damaged,
        ReadWriteError,
        DiskFull,
        ReadOnly,
        CannotOpen,
        NotCreated,
        PlantedLink,
        NotADatabase,
        NotAFile,
        RefusedRow,
        VersionNotWritten,
        Stopped,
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
    // Where the run took the folder owner's identity and that user may not write the file: the
    // file's owner and the folder's.
    OutsideText fileOwner;
    OutsideText folderOwner;
    // The file system that holds the file is mounted read-only, at this mount point.
    OutsideText readOnlyMount;
    // Or the file is marked immutable, which root may not write either.
    bool immutable = false;
    // The file may be written, but not its folder, where SQLite keeps the journal.
    bool folderNotWritable = false;
    // Where the file or its folder could not be written: who ran the run, and who owns what it
    // could not write.
    OutsideText runningUser;
    OutsideText ownerOfTheUnwritable;
    // A file that SQLite keeps beside the database and that kept it from opening the database: a
    // symbolic link, or a file of another user's that the run may not write (its owner is
    // fileOwner, and runningUser the one who may not write it).
    QString sideFile;
    bool sideFileIsLink = false;
    // The process that held the lock the database stayed locked by, as the kernel named it: 0
    // where it named none. Whether it is another run of this program, by its command name.
    qint64 lockHolderPid = 0;
    OutsideText lockHolderName;
    bool lockHolderIsThisProgram = false;
    // How long the run waited for another program's lock.
    int lockWaitSeconds = 5;
    // The signal that stopped the run, where it did.
    int stopSignal = 0;
    // The turn was a check's: its transaction is rolled back whatever happens, so a stop ends
    // nothing but the check.
    bool checkOnly = false;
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
