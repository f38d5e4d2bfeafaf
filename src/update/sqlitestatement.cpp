#include "sqlitestatement.h"

SqliteStatement prepared(sqlite3 *db, const QString &sql)
{
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr);
    return SqliteStatement(statement, sqlite3_finalize);
}

QStringList rowsOf(sqlite3 *db, const QString &sql, const QString &text)
{
    const SqliteStatement statement = prepared(db, sql);
    const QByteArray bound = text.toUtf8();
    sqlite3_bind_text(statement.get(), 1, bound.constData(), bound.size(), SQLITE_TRANSIENT);
    QStringList rows;
    while (statement && sqlite3_step(statement.get()) == SQLITE_ROW) {
        QStringList values;
        for (int i = 0; i < sqlite3_column_count(statement.get()); ++i)
            values << QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), i)));
        rows << values.join('|');
    }
    return rows;
}
