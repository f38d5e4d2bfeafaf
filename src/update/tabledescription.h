#ifndef TABLEDESCRIPTION_H
#define TABLEDESCRIPTION_H

#include <QString>
#include <QVector>

struct sqlite3;

// A table as SQLite describes it: its kind, its columns with their types and defaults, the
// indexes of its constraints and those of its own, and its triggers.
class TableDescription
{
public:
    // The kinds of value conversion that a column's declared type asks of a stored value.
    enum class Affinity { Integer, Text, Blob, Real, Numeric };

    struct Column
    {
        QString name;
        QString type;
        // The default's SQL text; empty where the column has none.
        QString defaultValue;
        int primaryKey = 0;
        int hidden = 0;
        bool autoIncrement = false;

        Affinity affinity() const;
    };

    TableDescription() = default;
    // The table of the main database of the connection; a missing table has no columns.
    TableDescription(sqlite3 *db, const QString &table);

    bool exists() const { return !m_columns.isEmpty(); }
    // The name as SQLite knows the table, from its definition's text.
    QString name() const { return m_name; }
    // A table with rowids whose values are kept as any table keeps them: not WITHOUT ROWID, not
    // STRICT, not virtual.
    bool isOrdinary() const { return m_ordinary; }
    const QVector<Column> &columns() const { return m_columns; }
    // The column whose value is the row's rowid, or -1.
    int rowidColumn() const;
    bool autoIncrement() const;
    // The indexes that SQLite keeps for the table's UNIQUE and PRIMARY KEY constraints.
    int constraintIndexes() const { return m_constraintIndexes; }
    bool hasIndexOfItsOwn() const { return m_indexesOfItsOwn > 0; }
    bool hasTrigger() const { return m_triggers > 0; }

private:
    void readColumns(sqlite3 *db, const QString &table);
    void readIndexes(sqlite3 *db, const QString &table);

    QString m_name;
    bool m_ordinary = false;
    QVector<Column> m_columns;
    int m_constraintIndexes = 0;
    int m_indexesOfItsOwn = 0;
    // An INTEGER PRIMARY KEY DESC is no rowid: SQLite gives it an index of its own.
    bool m_primaryKeyIndex = false;
    int m_triggers = 0;
};

#endif
