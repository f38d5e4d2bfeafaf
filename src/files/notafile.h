#ifndef NOTAFILE_H
#define NOTAFILE_H

#include <QString>

// What a database's name leads to where that is there but is no regular file: "a FIFO", "a
// socket", "a device", "a folder". Empty for a regular file and for a name that leads nowhere.
// SQLite's open of a FIFO waits for a writer for good, so the name is looked at before any open.
QString notAFile(const QString &name);

#endif
