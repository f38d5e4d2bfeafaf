#ifndef SQLITEHANDLE_H
#define SQLITEHANDLE_H

#include <QSqlDatabase>

struct sqlite3;

// SQLite's own connection under the driver's, or null where the driver is not SQLite's. Both
// work on the same transaction.
sqlite3 *sqliteHandle(const QSqlDatabase &db = QSqlDatabase::database());

#endif
