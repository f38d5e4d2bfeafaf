#ifndef SQLITESTATEMENT_H
#define SQLITESTATEMENT_H

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <sqlite3.h>

// A statement of SQLite's own interface, on the driver's connection or one of the update's own.
using SqliteStatement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// Null where SQLite refuses the statement; its error is then the connection's.
SqliteStatement prepared(sqlite3 *db, const QString &sql);

// Binds a value as SQLite stores it: a number as an integer or a real, bytes as a blob, anything
// else as text. Returns SQLite's result code.
int bindValue(sqlite3_stmt *statement, int position, const QVariant &value);

// A column of the statement's current row, as text.
QString columnText(sqlite3_stmt *statement, int column);

// The rows of a query that takes one text, each row's values joined by "|". A query that fails
// gives the rows it read before it failed.
QStringList rowsOf(sqlite3 *db, const QString &sql, const QString &text = QString());

#endif
