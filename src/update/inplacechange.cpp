#include "inplacechange.h"

#include "failureline.h"
#include "resultcode.h"
#include "sqlitehandle.h"
#include "sqlitestatement.h"
#include "sqlname.h"
#include "statementrunner.h"

#include <QVariant>
#include <QVector>

// The change is one of the updater base's table operations: its failure lines name that source,
// with lines of this file.
static const char Source[] = "updatebase";

static const QStringList statisticsTables
    = {"sqlite_stat1", "sqlite_stat2", "sqlite_stat3", "sqlite_stat4"};

InPlaceChange::InPlaceChange(StatementRunner &runner, const QString &table,
                             const QString &createTable)
    : m_runner(runner), m_db(runner.handle()), m_table(table), m_createTable(createTable),
      m_scratch(nullptr, sqlite3_close)
{ }

InPlaceChange::~InPlaceChange() = default;

InPlaceChange::Result InPlaceChange::run()
{
    if (m_runner.faulted() || m_runner.stopped())
        return Result::Fault;
    if (qEnvironmentVariableIntValue("DBUPDATE_REBUILD_TABLES") == 1) {
        m_reason = "DBUPDATE_REBUILD_TABLES is set";
        return Result::NotChanged;
    }
    if (!m_db || !describeNewDefinition()) {
        m_reason = "its new definition cannot be described";
        return Result::NotChanged;
    }
    const TableDescription current(m_db, m_table);
    m_reason = obstacle(current);
    if (!m_reason.isEmpty())
        return Result::NotChanged;
    return changeInASavepoint(current);
}

// One statement, of SQLite's own interface: a text from the database never runs as a second one.
static bool runOnce(sqlite3 *db, const QString &sql)
{
    const SqliteStatement statement = prepared(db, sql);
    return statement && sqlite3_step(statement.get()) == SQLITE_DONE;
}

bool InPlaceChange::describeNewDefinition()
{
    sqlite3 *raw = nullptr;
    sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    m_scratch.reset(raw);
    if (!m_scratch || !runOnce(raw, m_createTable))
        return false;
    m_newer = TableDescription(raw, m_table);
    m_newSql = rowsOf(raw, "select sql from sqlite_schema where type = 'table'").value(0);
    m_newIndexNames
        = rowsOf(raw, "select name from sqlite_schema where type = 'index' order by rowid");
    return m_newer.exists() && !m_newSql.isEmpty();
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

// What a rebuild would leave otherwise than the change. A foreign key, a view or another table's
// trigger that names the table is none: the run renames with legacy_alter_table=ON and foreign
// keys off, so the rebuild rewrites none of them either.
QString InPlaceChange::obstacle(const TableDescription &current) const
{
    if (!current.exists())
        return "there is no such table";
    const QString backup = m_table + "_bak";
    if (tableExists(m_db, backup))
        return backup + " is there already";
    if (!current.isOrdinary())
        return "it is WITHOUT ROWID, STRICT or virtual";
    if (current.hasIndexOfItsOwn())
        return "it has an index of its own, which the rebuild drops";
    if (current.hasTrigger())
        return "it has a trigger, which the rebuild drops";
    const QString columns = columnObstacle(current);
    if (!columns.isEmpty())
        return columns;
    if (current.constraintIndexes() != m_newer.constraintIndexes())
        return "its constraints have other indexes than the new definition's";
    return columnWithoutAValue(current);
}

// A copy converts no value where each older column keeps its place and its type affinity, and
// the rowid stays the integer key. Whether the new columns read their defaults is seen on the
// rows, once the change is made.
QString InPlaceChange::columnObstacle(const TableDescription &current) const
{
    const QVector<TableDescription::Column> &older = current.columns();
    const QVector<TableDescription::Column> &newer = m_newer.columns();
    if (older.size() > newer.size())
        return "it has columns that the new definition lacks";
    if (m_newer.rowidColumn() < 0 || current.rowidColumn() != m_newer.rowidColumn())
        return "its rowid is not the new definition's integer primary key";
    for (int i = 0; i < older.size(); ++i) {
        if (older[i].name.compare(newer[i].name, Qt::CaseInsensitive) != 0)
            return "its column " + older[i].name + " is not the new definition's column "
                + QString::number(i + 1);
        if (older[i].hidden != 0)
            return "its column " + older[i].name + " is generated";
        if (older[i].affinity() != newer[i].affinity())
            return "its column " + older[i].name + " has another type affinity";
    }
    return QString();
}

// A row written before its table gained a column holds no value for it, and reads the column's
// current default; a rebuild copies that value, the change would let it read the new default.
// Such a row cannot be told from one that stores the older default, so neither may be there.
QString InPlaceChange::columnWithoutAValue(const TableDescription &current) const
{
    const QVector<TableDescription::Column> &older = current.columns();
    for (int i = 0; i < older.size(); ++i) {
        const QString olderDefault = readDefault(older[i]);
        if (olderDefault == readDefault(m_newer.columns()[i]) && !olderDefault.isEmpty())
            continue;
        if (olderDefault.isEmpty()
            || finds(m_db,
                     "select 1 from main." + quotedName(m_table) + " where quote("
                         + quotedName(older[i].name) + ") = ?1",
                     olderDefault))
            return "rows without a value in " + older[i].name + " would read its new default";
    }
    return QString();
}

// The value, quoted, that a record without the column reads: SQLite's own, since a column added
// to a table in the scratch database reads it from the rows written before. Empty where the
// default is no constant, which SQLite does not add to a table that has rows.
QString InPlaceChange::readDefault(const TableDescription::Column &column) const
{
    if (column.defaultValue.isEmpty())
        return "NULL";
    sqlite3 *db = m_scratch.get();
    QString value;
    if (runOnce(db, "create table readDefault(x)")
        && runOnce(db, "insert into readDefault values(1)")
        && runOnce(db,
                   "alter table readDefault add column c " + column.type + " default "
                       + column.defaultValue))
        value = rowsOf(db, "select quote(c) from readDefault").value(0);
    runOnce(db, "drop table if exists readDefault");
    return value;
}

// A failure that the database itself did not cause takes the change back, and the rebuild runs
// instead.
InPlaceChange::Result InPlaceChange::changeInASavepoint(const TableDescription &current)
{
    if (!execute("savepoint inPlaceChange"))
        return m_faulted ? Result::Fault : Result::NotChanged;
    if (change(current) && execute("release inPlaceChange"))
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
bool InPlaceChange::change(const TableDescription &current)
{
    const QString version = rowsOf(m_db, "PRAGMA main.schema_version").value(0);
    if (version.isEmpty())
        return failed("PRAGMA main.schema_version");
    return execute("PRAGMA writable_schema=ON") && moveSchemaRows()
        && execute("PRAGMA main.schema_version=" + QString::number(version.toLongLong() + 1))
        && execute("PRAGMA writable_schema=OFF") && leaveWhatARebuildLeaves(current)
        && execute("REINDEX main." + quotedName(m_table))
        && newColumnsReadTheirDefaults(current.columns().size());
}

// A rebuild creates the table anew, after every other entry of the schema, with the indexes of
// its constraints after it, under the names of the new definition: the table's entries move to
// the end as well, and keep their pages. SQLite finds them as it reads the schema: the table by
// its name, an index of its constraints by the index's name, both without regard to letter case.
bool InPlaceChange::moveSchemaRows()
{
    const QString select
        = "select rowid, type = 'table', rootpage from main.sqlite_schema s "
          "where (type = 'table' and name = ?1 collate nocase) "
          "or (type = 'index' and exists (select 1 from pragma_index_list(?1, 'main') i "
          "where i.origin <> 'c' and i.name = s.name collate nocase)) "
          "order by type = 'index', rowid";
    const SqliteStatement read = prepared(m_db, select);
    if (!read)
        return failed(select);
    bindValue(read.get(), 1, m_table);
    QVector<qint64> rowids;
    QVector<qint64> rootPages;
    int tables = 0;
    int stepped;
    while ((stepped = sqlite3_step(read.get())) == SQLITE_ROW) {
        rowids << sqlite3_column_int64(read.get(), 0);
        tables += sqlite3_column_int(read.get(), 1);
        rootPages << sqlite3_column_int64(read.get(), 2);
    }
    if (stepped != SQLITE_DONE)
        return failed(select);
    if (tables != 1 || rowids.size() != m_newIndexNames.size() + 1) {
        m_reason = "its entries in the schema are not those of one table and its constraints";
        return false;
    }
    for (const qint64 rowid : rowids) {
        if (!execute("delete from main.sqlite_schema where rowid = ?1", {rowid}))
            return false;
    }
    const QString insert = "insert into main.sqlite_schema (type, name, tbl_name, rootpage, sql) "
                           "values (?1, ?2, ?3, ?4, ?5)";
    if (!execute(insert, {"table", m_table, m_table, rootPages[0], m_newSql}))
        return false;
    for (int i = 0; i < m_newIndexNames.size(); ++i) {
        if (!execute(insert, {"index", m_newIndexNames[i], m_table, rootPages[i + 1], QVariant()}))
            return false;
    }
    return true;
}

// The rebuild's rename gives the table's row of sqlite_sequence the backup's name, and dropping
// the backup deletes that row where the table has AUTOINCREMENT, and the statistics of the
// backup's name.
bool InPlaceChange::leaveWhatARebuildLeaves(const TableDescription &current)
{
    const QString backup = m_table + "_bak";
    if (tableExists(m_db, "sqlite_sequence")) {
        if (!execute("update main.sqlite_sequence set name = ?1 where name = ?2",
                     {backup, current.name()}))
            return false;
        if (current.autoIncrement()
            && !execute("delete from main.sqlite_sequence where name = ?1", {backup}))
            return false;
    }
    for (const QString &statistics : statisticsTables) {
        if (tableExists(m_db, statistics)
            && !execute("delete from main." + statistics + " where tbl = ?1", {backup}))
            return false;
    }
    return true;
}

// The indexes were built again from the rows, which proves the new constraints of uniqueness on
// them. A record may hold values past its table's columns (the older way of dropping a column
// left them there): a new column would read them, where the rebuild stores its default.
bool InPlaceChange::newColumnsReadTheirDefaults(int olderColumns)
{
    const QVector<TableDescription::Column> &newer = m_newer.columns();
    QStringList differs;
    QVariantList defaults;
    for (int i = olderColumns; i < newer.size(); ++i) {
        differs << "quote(" + quotedName(newer[i].name) + ") is not ?"
                + QString::number(defaults.size() + 1);
        defaults << readDefault(newer[i]);
    }
    if (differs.isEmpty())
        return true;
    const QString sql = "select exists (select 1 from main." + quotedName(m_table) + " where "
        + differs.join(" or ") + ")";
    const SqliteStatement statement = prepared(m_db, sql);
    if (!statement)
        return failed(sql);
    for (int i = 0; i < defaults.size(); ++i)
        bindValue(statement.get(), i + 1, defaults[i]);
    if (sqlite3_step(statement.get()) != SQLITE_ROW)
        return failed(sql);
    if (sqlite3_column_int(statement.get(), 0) == 0)
        return true;
    m_reason = "rows hold values in the new columns, past the older ones";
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
