#ifndef SQLITEHANDLE_H
#define SQLITEHANDLE_H

#include <QSqlDatabase>

struct sqlite3;

// SQLite's own connection under the driver's, or null where the driver is not SQLite's. Both
// work on the same transaction.
sqlite3 *sqliteHandle(const QSqlDatabase &db);
// The process-wide default connection as it is: unlike Qt's own lookup, this never opens a
// connection that is closed, so a statement on a database that failed to open cannot open it
// again.
QSqlDatabase defaultConnection();

#endif
