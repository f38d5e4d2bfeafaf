#include "tabledescription.h"

#include "sqlitestatement.h"

// SQLite's rules, in their order: the first that a declared type meets decides.
TableDescription::Affinity TableDescription::Column::affinity() const
{
    const QString upper = type.toUpper();
    // The order matters: FLOATING POINT holds both INT and FLOA, and is Integer because INT is
    // tested first.
    if (upper.contains("INT"))
        return Affinity::Integer;
    if (upper.contains("CHAR") || upper.contains("CLOB") || upper.contains("TEXT"))
        return Affinity::Text;
    if (upper.contains("BLOB") || upper.isEmpty())
        return Affinity::Blob;
    if (upper.contains("REAL") || upper.contains("FLOA") || upper.contains("DOUB"))
        return Affinity::Real;
    return Affinity::Numeric;
}

TableDescription::TableDescription(sqlite3 *db, const QString &table)
{
    // The one row reads like "users|1". For a missing table there is no row, so the name stays
    // empty and the table is not ordinary.
    const QStringList kind = rowsOf(db,
                                    "select name, type = 'table' and not wr and not strict "
                                    "from pragma_table_list(?1) where schema = 'main'",
                                    table)
                                 .value(0)
                                 .split('|');
    m_name = kind.value(0);
    m_ordinary = kind.value(1) == "1";
    readColumns(db, table);
    readIndexes(db, table);
    // SQLite's table names ignore case, but a plain comparison of texts does not, hence the
    // nocase.
    m_triggers = rowsOf(db,
                        "select count(*) from main.sqlite_schema "
                        "where type = 'trigger' and tbl_name = ?1 collate nocase",
                        table)
                     .value(0)
                     .toInt();
}

// AUTOINCREMENT is not among what the pragma gives; SQLite's own look-up of a column has it.
void TableDescription::readColumns(sqlite3 *db, const QString &table)
{
    const SqliteStatement statement = prepared(
        db, "select name, type, dflt_value, pk, hidden from pragma_table_xinfo(?1, 'main')");
    bindValue(statement.get(), 1, table);
    while (statement && sqlite3_step(statement.get()) == SQLITE_ROW) {
        Column column;
        column.name = columnText(statement.get(), 0);
        column.type = columnText(statement.get(), 1);
        column.defaultValue = columnText(statement.get(), 2);
        // The column's place in the primary key, counted from 1, or 0 outside it.
        column.primaryKey = sqlite3_column_int(statement.get(), 3);
        column.hidden = sqlite3_column_int(statement.get(), 4);
        int autoIncrement = 0;
        sqlite3_table_column_metadata(db, "main", table.toUtf8().constData(),
                                      column.name.toUtf8().constData(), nullptr, nullptr, nullptr,
                                      nullptr, &autoIncrement);
        column.autoIncrement = autoIncrement != 0;
        m_columns << column;
    }
}

void TableDescription::readIndexes(sqlite3 *db, const QString &table)
{
    for (const QString &origin :
         rowsOf(db, "select origin from pragma_index_list(?1, 'main')", table)) {
        // Origin "c" is an index made by CREATE INDEX; "u" and "pk" come from constraints.
        if (origin == "c")
            ++m_indexesOfItsOwn;
        else
            ++m_constraintIndexes;
        m_primaryKeyIndex = m_primaryKeyIndex || origin == "pk";
    }
}

// A primary key of one column that SQLite keeps no index for: declared INTEGER, and not DESC.
int TableDescription::rowidColumn() const
{
    int key = -1;
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].primaryKey == 0)
            continue;
        // A second key column: a key of several columns is never the rowid.
        if (key >= 0)
            return -1;
        key = i;
    }
    // For id INTEGER PRIMARY KEY no index is listed, so id's position is returned; a TEXT PRIMARY
    // KEY has one, which gives -1.
    if (key < 0 || m_primaryKeyIndex)
        return -1;
    return key;
}

bool TableDescription::autoIncrement() const
{
    for (const Column &column : m_columns) {
        if (column.autoIncrement)
            return true;
    }
    return false;
}
