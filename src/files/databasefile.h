#ifndef DATABASEFILE_H
#define DATABASEFILE_H

#include <QString>

#include <sys/types.h>

// The file that a run created, by device and inode, so that only that file is ever removed.
struct CreatedFile
{
    dev_t device = 0;
    ino_t inode = 0;
};

// Creates a missing database as an empty file, only where nothing is there, not even a link
// (SQLite would create the file a dangling link names, anywhere), and syncs the folder so that
// the new name outlives a power cut: SQLite syncs the folder only for its journal. Returns false,
// with errno set, where the file could not be created.
bool createDatabaseFile(const QString &file, CreatedFile *created);

// Removes the file that the run created and then could not open, where the name still leads to
// that file: another may have been put in its place meanwhile.
void removeCreatedFile(const QString &file, const CreatedFile &created);

#endif
