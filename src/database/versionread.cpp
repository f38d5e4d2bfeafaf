/*
 * Tells a database that holds no version from one that failed to answer.
 */
#include "versionread.h"

#include "resultcode.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

bool readSchemaVersion(QSqlQuery &query, int *version)
{
    *version = 0;
    if (!query.exec("select version from version"))
        return !isDatabaseFault(query.lastError());
    if (query.next()) {
        *version = query.value(0).toInt();
        return true;
    }
    // next() returns false for an empty table and for a failed read alike.
    return !query.lastError().isValid() || !isDatabaseFault(query.lastError());
}
