#ifndef SQLITEHANDLE_H
#define SQLITEHANDLE_H

struct sqlite3;

// SQLite's own connection under the driver's default one, or null where the driver is not
// SQLite's. Both work on the same transaction.
sqlite3 *sqliteHandle();

#endif
