#ifndef FILESYSTEMSTATE_H
#define FILESYSTEMSTATE_H

#include <QString>

// What the kernel tells of a file that SQLite could not open or write, without opening it: an
// open descriptor of a database, closed again, would drop the process's locks on it.
struct FileSystemState
{
    // The file system that holds the file is mounted read-only; mountPoint names its mount.
    bool readOnly = false;
    QString mountPoint;
    // No block or no inode is left for this process: a journal cannot be created.
    bool full = false;
    // The file may not be changed, not even by root.
    bool immutable = false;

    static FileSystemState of(const QString &file);
};

#endif
