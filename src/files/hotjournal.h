#ifndef HOTJOURNAL_H
#define HOTJOURNAL_H

#include <QString>

// Whether a transaction on the database was cut short and left its journal for the next
// connection to play back, judged as SQLite judges it: a rollback journal whose header is valid
// (SQLite's magic and a page count) while no connection holds the database's reserved lock, or a
// write-ahead log with a valid frame that no connection has open. A journal or log that is a
// symbolic link is no such journal, since SQLite follows no link for a file it keeps beside the
// database; its name is given back instead.
//
// It opens the journal and the log and closes them again, and closing a descriptor of a file drops
// every lock the process holds on it: only a process that holds no lock on the database, and never
// will, may ask.
bool hasHotJournal(const QString &database, QString *link);

#endif
