#ifndef HOTJOURNAL_H
#define HOTJOURNAL_H

#include <QString>

// Whether a transaction on the database was cut short and left its journal for the next
// connection to play back: a rollback journal that SQLite would take as hot (it begins with its
// header, and no connection holds the database's reserved lock), or a write-ahead log with frames
// that no connection has open.
//
// It opens the journal and the log and closes them again, and closing a descriptor of a file drops
// every lock the process holds on it: only a process that holds no lock on the database, and never
// will, may ask.
bool hasHotJournal(const QString &database);

#endif
