#include "uniquecollision.h"

#include "sqlitestatement.h"
#include "sqlname.h"

#include <sqlite3.h>

// "UNIQUE constraint failed: user.name" names the table and the one column; a constraint over
// several columns names them all, and has no one value to compare.
static QString constrainedColumn(const QString &table, const QString &error)
{
    const QString prefix = "UNIQUE constraint failed: " + table + '.';
    if (!error.startsWith(prefix) || error.contains(", "))
        return QString();
    return error.mid(prefix.size());
}

Collision findCollision(sqlite3 *db, const QString &table, const QString &keyName,
                        const QString &error, const QStringList &columns, sqlite3_stmt *rows)
{
    Collision collision;
    const QString constrained = constrainedColumn(table, error);
    collision.column = OutsideText(constrained);
    const int valueColumn = columns.indexOf(constrained);
    if (valueColumn < 0)
        return Collision();
    const QString column = quotedName(constrained);
    // The comparison in the condition takes the column's own collation, as the constraint does.
    const QString sql = "select " + keyName + ", " + column + " = ?1 collate binary, " + column
        + " = ?1 collate nocase from " + quotedName(table) + " where " + column + " = ?1 limit 1";
    const SqliteStatement query = prepared(db, sql);
    if (!query || sqlite3_bind_value(query.get(), 1, sqlite3_column_value(rows, valueColumn))
        || sqlite3_step(query.get()) != SQLITE_ROW)
        return Collision();
    collision.key = OutsideText(keyName + ' ' + columnText(query.get(), 0));
    collision.likeness = sqlite3_column_int(query.get(), 1) ? Collision::Likeness::Same
        : sqlite3_column_int(query.get(), 2)                ? Collision::Likeness::LetterCase
                                                            : Collision::Likeness::Collation;
    return collision;
}
