/*
 * Takes the raw connection out of the driver's variant, once its type name matches.
 */
#include "sqlitehandle.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

sqlite3 *sqliteHandle()
{
    const QVariant handle = QSqlDatabase::database().driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    // constData() gives the address of the stored pointer, hence the dereference.
    return *static_cast<sqlite3 *const *>(handle.constData());
}
