#ifndef INPLACECHANGE_H
#define INPLACECHANGE_H

#include "tabledescription.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class StatementRunner;
struct sqlite3;

// Gives a table its new definition without moving its rows, where SQLite's file format makes the
// result the rebuild's: the rows read the same under the new definition as their copy would, and
// nothing that a rebuild drops or leaves behind names the table. The new CREATE TABLE text takes
// the old one's place in the schema, the indexes are built again under the new collations and
// constraints, and the new columns are checked to read their defaults in every row. Anything else
// is the rebuild's: a change that fails is taken back, and the rebuild then names a refused row as
// it always does.
class InPlaceChange
{
public:
    enum class Result { Changed, NotChanged, Fault };

    // createTable: the table's new definition.
    InPlaceChange(StatementRunner &runner, const QString &table, const QString &createTable);
    ~InPlaceChange();

    // A fault of the database is noted in the runner's outcome, with its failure line.
    Result run();
    // Why the table was not changed in place, where it was not.
    QString reason() const { return m_reason; }

private:
    bool describeNewDefinition();
    QString obstacle(const TableDescription &current) const;
    QString columnObstacle(const TableDescription &current) const;
    QString columnWithoutAValue(const TableDescription &current) const;
    QString readDefault(const TableDescription::Column &column) const;
    Result changeInASavepoint(const TableDescription &current);
    bool change(const TableDescription &current);
    bool moveSchemaRows();
    bool leaveWhatARebuildLeaves(const TableDescription &current);
    bool newColumnsReadTheirDefaults(int olderColumns);
    bool execute(const QString &sql, const QVariantList &values = QVariantList());
    bool takeBack();
    bool failed(const QString &sql);
    void noteFault(const QString &sql);

    StatementRunner &m_runner;
    sqlite3 *m_db;
    QString m_table;
    QString m_createTable;
    // A database of the change's own, in memory, where SQLite describes the new definition.
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> m_scratch;
    TableDescription m_newer;
    // What SQLite itself stores for the new definition: the table's text, and the names of its
    // constraints' indexes, in their order.
    QString m_newSql;
    QStringList m_newIndexNames;
    QString m_reason;
    // Set by a failure of the database itself, which ends the update.
    bool m_faulted = false;
};

#endif
