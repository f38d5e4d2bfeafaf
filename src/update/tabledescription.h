#ifndef TABLEDESCRIPTION_H
#define TABLEDESCRIPTION_H

#include <QString>
#include <QStringList>
#include <QVector>

struct sqlite3;

// A table as SQLite describes it: its kind, its columns with their types, defaults, collations
// and keys, its indexes with their columns, its foreign keys and its triggers. Two tables that
// are described alike store their rows alike and read them alike.
class TableDescription
{
public:
    struct Column
    {
        QString name;
        QString type;
        // The default's SQL text; empty where the column has none.
        QString defaultValue;
        QString collation;
        bool notNull = false;
        int primaryKey = 0;
        int hidden = 0;
        bool autoIncrement = false;

        bool operator==(const Column &other) const;
    };

    TableDescription() = default;
    // The table of the main database of the connection; a missing table has no columns.
    TableDescription(sqlite3 *db, const QString &table);

    bool exists() const { return !m_columns.isEmpty(); }
    const QVector<Column> &columns() const { return m_columns; }

    bool operator==(const TableDescription &other) const;
    bool operator!=(const TableDescription &other) const { return !(*this == other); }

private:
    void readColumns(sqlite3 *db, const QString &table);

    QVector<Column> m_columns;
    // One entry a row of SQLite's descriptions, its values joined.
    QStringList m_kind;
    QStringList m_indexes;
    QStringList m_foreignKeys;
    QStringList m_triggers;
};

#endif
