#ifndef LOGFILECHECK_H
#define LOGFILECHECK_H

#include <QString>
#include <QStringList>

// The file of the working folder's databases that the open log file is: a database itself, or
// the journal, write-ahead log or shared memory file that SQLite keeps beside it, which it
// deletes or overwrites. Empty when it is none. The two are compared by device and inode, so no
// path, link, bind mount or byte of the name can lead around the comparison.
QString databaseFileOf(int logFd, const QStringList &databases);

// The database of the given ones whose file that is.
QString databaseOfFile(const QString &file, const QStringList &databases);

#endif
