#ifndef SQLITEFILES_H
#define SQLITEFILES_H

// What the tool asks of SQLite's own file layer, for every connection of the process: a name that
// leads to no regular file or folder (a FIFO, a socket, a device) is not opened at all, since a
// read of a FIFO would wait for good, whether the name is a database's or a journal's, and
// whatever was put there after the run had looked; and a read that the kernel failed is noted, so
// that a check that SQLite ends as if the file were damaged can be told from damage.
namespace SqliteFiles {

// Called once, before any connection is opened.
void watch();
// Whether a read of a file that SQLite opened has failed in this process.
bool aReadFailed();

}

#endif
