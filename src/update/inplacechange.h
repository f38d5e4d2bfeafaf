#ifndef INPLACECHANGE_H
#define INPLACECHANGE_H

#include "tabledescription.h"

#include <QString>
#include <QVariantList>

class StatementRunner;
struct sqlite3;

// Gives a table its new definition without moving its rows, where the rows then read as a
// rebuild would leave them: the table is exactly as the steps expect to find it, and nothing else
// in the database names it. The new CREATE TABLE text takes the old one's place in the schema,
// the indexes are built again under the new collations and constraints, and the table is
// checked against its rows. Anything else is the rebuild's: a change that fails is taken back,
// and the rebuild then names a refused row as it always does.
class InPlaceChange
{
public:
    enum class Result { Changed, NotChanged, Fault };

    // olderTable: the CREATE TABLE statement of the table as the steps expect it; createTable:
    // its new definition.
    InPlaceChange(StatementRunner &runner, const QString &table, const QString &olderTable,
                  const QString &createTable);

    // A fault of the database is noted in the runner's outcome, with its failure line.
    Result run();
    // Why the table was not changed in place, where it was not.
    QString reason() const { return m_reason; }

private:
    struct SchemaRow
    {
        qint64 rowid = 0;
        QString type;
        QString name;
        QString tableName;
        qint64 rootPage = 0;
        QString sql;
    };

    bool describeDefinitions();
    QString obstacle(const TableDescription &current) const;
    QString columnWithoutAValue() const;
    Result changeInASavepoint();
    bool change();
    bool moveSchemaRows();
    bool rowsMatchTheDefinition();
    bool execute(const QString &sql, const QVariantList &values = QVariantList());
    bool takeBack();
    bool failed(const QString &sql);
    void noteFault(const QString &sql);

    StatementRunner &m_runner;
    sqlite3 *m_db;
    QString m_table;
    QString m_olderTable;
    QString m_createTable;
    TableDescription m_older;
    TableDescription m_newer;
    // The text SQLite itself stores for the new definition.
    QString m_newSql;
    QString m_reason;
    // Set by a failure of the database itself, which ends the update.
    bool m_faulted = false;
};

#endif
