// Preloaded into dbupdate (LD_PRELOAD), it puts every connection that the run opens into SQLite's
// defensive mode, as an application may: the schema can then not be written as a table.

#include "interpose.h"

#include <sqlite3.h>

extern "C" {
int sqlite3_open_v2(const char *filename, sqlite3 **db, int flags, const char *vfs)
{
    static const auto realOpen
        = real<int (*)(const char *, sqlite3 **, int, const char *)>("sqlite3_open_v2");
    const int result = realOpen(filename, db, flags, vfs);
    if (*db)
        sqlite3_db_config(*db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    return result;
}
}
