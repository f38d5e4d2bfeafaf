#ifndef SQLITESTATEMENT_H
#define SQLITESTATEMENT_H

#include <QString>
#include <QStringList>

#include <memory>
#include <sqlite3.h>

// A statement of SQLite's own interface, on the driver's connection or one of the update's own.
using SqliteStatement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// Null where SQLite refuses the statement; its error is then the connection's.
SqliteStatement prepared(sqlite3 *db, const QString &sql);

// The rows of a query that takes one text, each row's values joined by "|". A query that fails
// gives the rows it read before it failed.
QStringList rowsOf(sqlite3 *db, const QString &sql, const QString &text = QString());

#endif
