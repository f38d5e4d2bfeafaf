#include "tabledescription.h"

#include "sqlitestatement.h"

bool TableDescription::Column::operator==(const Column &other) const
{
    return name == other.name && type == other.type && defaultValue == other.defaultValue
        && collation == other.collation && notNull == other.notNull
        && primaryKey == other.primaryKey && hidden == other.hidden
        && autoIncrement == other.autoIncrement;
}

TableDescription::TableDescription(sqlite3 *db, const QString &table)
{
    readColumns(db, table);
    m_kind = rowsOf(db, "select name, type, ncol, wr, strict from pragma_table_list(?1, 'main')",
                    table);
    for (const QString &index :
         rowsOf(db, "select name, \"unique\", origin, partial from pragma_index_list(?1, 'main')",
                table)) {
        m_indexes << index;
        m_indexes << rowsOf(db,
                            "select seqno, cid, name, desc, coll, key "
                            "from pragma_index_xinfo(?1, 'main')",
                            index.section('|', 0, 0));
    }
    m_foreignKeys = rowsOf(db, "select * from pragma_foreign_key_list(?1, 'main')", table);
    m_triggers = rowsOf(db,
                        "select name, sql from main.sqlite_schema "
                        "where type = 'trigger' and tbl_name = ?1 collate nocase order by name",
                        table);
}

// The collation and AUTOINCREMENT are not among what the pragma gives; SQLite's own look-up of a
// column has them.
void TableDescription::readColumns(sqlite3 *db, const QString &table)
{
    const SqliteStatement statement = prepared(db,
                                               "select name, type, dflt_value, \"notnull\", pk, "
                                               "hidden from pragma_table_xinfo(?1, 'main')");
    bindValue(statement.get(), 1, table);
    while (statement && sqlite3_step(statement.get()) == SQLITE_ROW) {
        Column column;
        column.name = columnText(statement.get(), 0);
        column.type = columnText(statement.get(), 1);
        column.defaultValue = columnText(statement.get(), 2);
        column.notNull = sqlite3_column_int(statement.get(), 3) != 0;
        column.primaryKey = sqlite3_column_int(statement.get(), 4);
        column.hidden = sqlite3_column_int(statement.get(), 5);
        const char *collation = nullptr;
        int autoIncrement = 0;
        sqlite3_table_column_metadata(db, "main", table.toUtf8().constData(),
                                      column.name.toUtf8().constData(), nullptr, &collation,
                                      nullptr, nullptr, &autoIncrement);
        column.collation = QString::fromUtf8(collation);
        column.autoIncrement = autoIncrement != 0;
        m_columns << column;
    }
}

bool TableDescription::operator==(const TableDescription &other) const
{
    return m_columns == other.m_columns && m_kind == other.m_kind && m_indexes == other.m_indexes
        && m_foreignKeys == other.m_foreignKeys && m_triggers == other.m_triggers;
}
