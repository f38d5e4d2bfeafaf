#include "inplacechange.h"

#include "failureline.h"
#include "resultcode.h"
#include "sqlitehandle.h"
#include "sqlitestatement.h"
#include "sqlname.h"
#include "statementrunner.h"

#include <QVariant>
#include <QVector>

#include <memory>

// The change is one of the updater base's table operations: its failure lines name that source,
// with lines of this file.
static const char Source[] = "updatebase";

namespace {
using Connection = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;
}

InPlaceChange::InPlaceChange(StatementRunner &runner, const QString &table,
                             const QString &olderTable, const QString &createTable)
    : m_runner(runner), m_db(runner.handle()), m_table(table), m_olderTable(olderTable),
      m_createTable(createTable)
{ }

InPlaceChange::Result InPlaceChange::run()
{
    if (m_runner.faulted() || m_runner.stopped())
        return Result::Fault;
    if (qEnvironmentVariableIntValue("DBUPDATE_REBUILD_TABLES") == 1) {
        m_reason = "DBUPDATE_REBUILD_TABLES is set";
        return Result::NotChanged;
    }
    if (!m_db || !describeDefinitions()) {
        m_reason = "its definitions cannot be described";
        return Result::NotChanged;
    }
    m_reason = obstacle(TableDescription(m_db, m_table));
    if (!m_reason.isEmpty())
        return Result::NotChanged;
    return changeInASavepoint();
}

// Both definitions are described by SQLite itself, in a database of the change's own that lives
// in memory: the text it stores for the new one is the text that a rebuild would leave.
bool InPlaceChange::describeDefinitions()
{
    sqlite3 *raw = nullptr;
    sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const Connection scratch(raw, sqlite3_close);
    const auto run = [&](const QString &sql) {
        return sqlite3_exec(scratch.get(), sql.toUtf8().constData(), nullptr, nullptr, nullptr)
            == SQLITE_OK;
    };
    if (!scratch || !run(m_olderTable))
        return false;
    m_older = TableDescription(scratch.get(), m_table);
    if (!run("drop table " + quotedName(m_table)) || !run(m_createTable))
        return false;
    m_newer = TableDescription(scratch.get(), m_table);
    m_newSql = rowsOf(scratch.get(),
                      "select sql from sqlite_schema where type = 'table' and name = ?1", m_table)
                   .value(0);
    return m_older.exists() && m_newer.exists() && !m_newSql.isEmpty();
}

// Whether a query that asks whether something exists finds it; one that fails counts as having
// found it.
static bool finds(sqlite3 *db, const QString &question, const QString &name)
{
    return rowsOf(db, "select exists (" + question + ")", name) != QStringList{"0"};
}

static bool tableExists(sqlite3 *db, const QString &table)
{
    return finds(
        db, "select 1 from main.sqlite_schema where type = 'table' and name = ?1 collate nocase",
        table);
}

// What a rebuild would do otherwise than the change: take along what names the table (indexes,
// triggers, statistics, sequence) under the backup table's name and drop it, leave a view or a
// foreign key naming the new table, or store a column's older default in rows that lack the
// column.
QString InPlaceChange::obstacle(const TableDescription &current) const
{
    if (!current.exists())
        return "there is no such table";
    const QString backup = m_table + "_bak";
    if (tableExists(m_db, backup))
        return backup + " is there already";
    if (current != m_older)
        return "its definition is not the older one that the steps expect";
    if (finds(m_db,
              "select 1 from main.sqlite_schema where type in ('view', 'trigger') "
              "and instr(lower(sql), lower(?1)) > 0",
              m_table))
        return "a view or a trigger names it";
    if (finds(m_db,
              "select 1 from main.sqlite_schema s, pragma_foreign_key_list(s.name, 'main') f "
              "where s.type = 'table' and f.\"table\" = ?1 collate nocase",
              m_table))
        return "a foreign key refers to it";
    for (const QString &statistics :
         QStringList{"sqlite_stat1", "sqlite_stat2", "sqlite_stat3", "sqlite_stat4"}) {
        if (tableExists(m_db, statistics)
            && finds(m_db, "select 1 from main." + statistics + " where tbl in (?1, ?1 || '_bak')",
                     m_table))
            return statistics + " describes it";
    }
    if (tableExists(m_db, "sqlite_sequence")
        && finds(m_db, "select 1 from main.sqlite_sequence where name = ?1 collate nocase",
                 m_table))
        return "sqlite_sequence holds its last key";
    const QString column = columnWithoutAValue();
    if (!column.isEmpty())
        return "rows without a value in " + column + " would read its new default";
    return QString();
}

// A row written before its table gained a column holds no value for it, and reads the column's
// default. A rebuild copies the older default (none) into the row; the change would let it read
// the new one. Such a row cannot be told from one that stores a null, so neither may be there.
QString InPlaceChange::columnWithoutAValue() const
{
    const QVector<TableDescription::Column> &older = m_older.columns();
    const QVector<TableDescription::Column> &newer = m_newer.columns();
    for (int i = 0; i < older.size() && i < newer.size(); ++i) {
        if (older[i].defaultValue == newer[i].defaultValue)
            continue;
        if (!older[i].defaultValue.isEmpty()
            || finds(m_db,
                     "select 1 from main." + quotedName(m_table) + " where "
                         + quotedName(older[i].name) + " is null",
                     QString()))
            return older[i].name;
    }
    return QString();
}

// A failure that the database itself did not cause takes the change back, and the rebuild runs
// instead.
InPlaceChange::Result InPlaceChange::changeInASavepoint()
{
    if (!execute("savepoint inPlaceChange"))
        return m_faulted ? Result::Fault : Result::NotChanged;
    if (change() && execute("release inPlaceChange"))
        return Result::Changed;
    if (m_faulted)
        return Result::Fault;
    const QString reason = "changing it in place failed: " + m_reason;
    if (!takeBack())
        return Result::Fault;
    m_reason = reason;
    return Result::NotChanged;
}

// The rebuild must not run outside the savepoint's transaction: where the change cannot be taken
// back, the update ends.
bool InPlaceChange::takeBack()
{
    for (const char *sql : {"rollback to inPlaceChange", "release inPlaceChange"}) {
        if (!execute(sql)) {
            m_faulted = true;
            noteFault(sql);
            return false;
        }
    }
    return true;
}

// Raising the schema's version makes every connection read the schema again before its next
// statement, this one included: the statements that follow in the transaction see the new
// definition.
bool InPlaceChange::change()
{
    const QString version = rowsOf(m_db, "PRAGMA main.schema_version").value(0);
    if (version.isEmpty())
        return failed("PRAGMA main.schema_version");
    return execute("PRAGMA writable_schema=ON") && moveSchemaRows()
        && execute("PRAGMA main.schema_version=" + QString::number(version.toLongLong() + 1))
        && execute("PRAGMA writable_schema=OFF") && execute("REINDEX main." + quotedName(m_table))
        && rowsMatchTheDefinition();
}

// A rebuild creates the table anew, after every other entry of the schema, with the indexes of
// its constraints after it: the table's entries move to the end as well, in their order, and keep
// their pages.
bool InPlaceChange::moveSchemaRows()
{
    const QString select = "select rowid, type, name, tbl_name, rootpage, sql "
                           "from main.sqlite_schema where (type = 'table' and name = ?1) "
                           "or (type = 'index' and tbl_name = ?1 and sql is null) order by rowid";
    const SqliteStatement read = prepared(m_db, select);
    if (!read)
        return failed(select);
    bindValue(read.get(), 1, m_table);
    QVector<SchemaRow> rows;
    int stepped;
    while ((stepped = sqlite3_step(read.get())) == SQLITE_ROW) {
        rows << SchemaRow{sqlite3_column_int64(read.get(), 0), columnText(read.get(), 1),
                          columnText(read.get(), 2),           columnText(read.get(), 3),
                          sqlite3_column_int64(read.get(), 4), columnText(read.get(), 5)};
    }
    if (stepped != SQLITE_DONE)
        return failed(select);
    for (const SchemaRow &row : rows) {
        if (!execute("delete from main.sqlite_schema where rowid = ?1", {row.rowid}))
            return false;
    }
    for (const SchemaRow &row : rows) {
        if (!execute("insert into main.sqlite_schema (type, name, tbl_name, rootpage, sql) "
                     "values (?1, ?2, ?3, ?4, ?5)",
                     {row.type, row.name, row.tableName, row.rootPage,
                      row.type == "table" ? QVariant(m_newSql) : QVariant()}))
            return false;
    }
    return true;
}

// The indexes were built again from the rows, which proves the new constraints of uniqueness on
// them; the table's own check proves the rest of the definition on every row, and that the pages
// of the table and of its indexes are sound.
bool InPlaceChange::rowsMatchTheDefinition()
{
    const QStringList findings
        = rowsOf(m_db, "PRAGMA main.quick_check(" + quotedName(m_table) + ")");
    if (findings == QStringList{"ok"})
        return true;
    m_reason = "the check of the changed table found: " + findings.join("; ");
    return false;
}

bool InPlaceChange::execute(const QString &sql, const QVariantList &values)
{
    const SqliteStatement statement = prepared(m_db, sql);
    if (!statement)
        return failed(sql);
    for (int i = 0; i < values.size(); ++i)
        bindValue(statement.get(), i + 1, values[i]);
    int stepped;
    while ((stepped = sqlite3_step(statement.get())) == SQLITE_ROW) { }
    return stepped == SQLITE_DONE || failed(sql);
}

// The failure's text is kept for the reason; a fault of the database is noted in the outcome with
// its failure line, since the update ends there.
bool InPlaceChange::failed(const QString &sql)
{
    m_reason = QString::fromUtf8(sqlite3_errmsg(m_db));
    m_faulted = isDatabaseFault(sqlite3_extended_errcode(m_db));
    if (m_faulted)
        noteFault(sql);
    return false;
}

void InPlaceChange::noteFault(const QString &sql)
{
    m_runner.noteFault(sqlite3_extended_errcode(m_db), m_reason);
    logFailure(Source, __LINE__, m_reason, sql);
}
