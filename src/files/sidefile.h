#ifndef SIDEFILE_H
#define SIDEFILE_H

#include <QString>
#include <QStringList>

// The journal, write-ahead log and shared memory file that SQLite keeps beside a database, by
// the database's name and a suffix.
namespace SideFile {

// The databases, each followed by the files that SQLite keeps beside it.
QStringList withSideFiles(const QStringList &databases);

// The database of the given ones that the name is a side file of; empty where it is none.
QString databaseOf(const QString &name, const QStringList &databases);

// The first file beside the database that is there and is no regular file (a FIFO, a folder, a
// device), which SQLite cannot use as its journal; its kind ("a FIFO") goes to kind. A symbolic
// link is blockingBeside()'s. Empty when none.
QString notAFileBeside(const QString &database, QString *kind);

// The first file beside the database that keeps SQLite from opening it: a symbolic link, which
// SQLite never follows for a journal, or a file that the process may not write. Empty when none.
QString blockingBeside(const QString &database, bool *isLink);

}

#endif
