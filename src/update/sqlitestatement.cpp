/*
 * Runs SQL through SQLite's own C interface. A statement comes from prepared(), takes its values
 * through bindValue(), is stepped by its owner and gives the current row's values through
 * columnText(). rowsOf() goes that whole way for a query with one text.
 */
#include "sqlitestatement.h"

SqliteStatement prepared(sqlite3 *db, const QString &sql)
{
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr);
    return SqliteStatement(statement, sqlite3_finalize);
}

int bindValue(sqlite3_stmt *statement, int position, const QVariant &value)
{
    // A null variant can still carry a type: without this test a null of type Int would be stored
    // as 0.
    if (value.isNull())
        return sqlite3_bind_null(statement, position);
    switch (static_cast<QMetaType::Type>(value.userType())) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return sqlite3_bind_int64(statement, position, value.toLongLong());
    case QMetaType::Double:
        return sqlite3_bind_double(statement, position, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // SQLite makes its own copy here, since the local array is gone once the function returns.
        return sqlite3_bind_blob(statement, position, bytes.constData(), bytes.size(),
                                 SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text(statement, position, text.constData(), text.size(),
                                 SQLITE_TRANSIENT);
    }
    }
}

QString columnText(sqlite3_stmt *statement, int column)
{
    return QString::fromUtf8(
        reinterpret_cast<const char *>(sqlite3_column_text(statement, column)));
}

QStringList rowsOf(sqlite3 *db, const QString &sql, const QString &text)
{
    const SqliteStatement statement = prepared(db, sql);
    // On a null statement the bind only returns an error, and the loop below does not start.
    bindValue(statement.get(), 1, text);
    QStringList rows;
    while (statement && sqlite3_step(statement.get()) == SQLITE_ROW) {
        QStringList values;
        for (int i = 0; i < sqlite3_column_count(statement.get()); ++i)
            values << columnText(statement.get(), i);
        rows << values.join('|');
    }
    return rows;
}
