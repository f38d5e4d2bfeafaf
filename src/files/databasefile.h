#ifndef DATABASEFILE_H
#define DATABASEFILE_H

#include <QString>

// Creates a missing database as an empty file, only where nothing is there, not even a link
// (SQLite would create the file a dangling link names, anywhere), and syncs the folder so that
// the new name outlives a power cut: SQLite syncs the folder only for its journal. Returns false,
// with errno set, where the file could not be created.
bool createDatabaseFile(const QString &file);

#endif
