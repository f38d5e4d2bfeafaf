#ifndef UNIQUECOLLISION_H
#define UNIQUECOLLISION_H

#include "outcome.h"

#include <QString>
#include <QStringList>

struct sqlite3;
struct sqlite3_stmt;

// For a row that a uniqueness constraint on one column refused: the row of the table that holds
// the same value under the column's collation, found by a query that only SQLite sees the values
// of. error is SQLite's text for the refusal; rows is the statement that read the refused row,
// with the given columns. The collision's key is empty where none is found.
Collision findCollision(sqlite3 *db, const QString &table, const QString &keyName,
                        const QString &error, const QStringList &columns, sqlite3_stmt *rows);

#endif
