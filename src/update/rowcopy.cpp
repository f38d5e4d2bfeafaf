#include "rowcopy.h"

#include "failureline.h"
#include "outsidetext.h"
#include "resultcode.h"
#include "sqlitehandle.h"
#include "sqlitestatement.h"
#include "sqlname.h"
#include "uniquecollision.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>

#include <memory>
#include <sqlite3.h>
#include <utility>

// The copy is one of the updater base's table operations: its failure lines name that source,
// with lines of this file.
static const char Source[] = "updatebase";

// The row copy's statements and SQLite's messages name the columns of the database's own table:
// a line break or an escape in a name is shown as such, so that no line of the log starts with
// what the name holds.
static void logCopyFailure(int sourceLine, const QString &error, const QString &sql)
{
    logFailure(Source, sourceLine, OutsideText(error).escaped(), OutsideText(sql).escaped());
}

static void logCopyFailure(int sourceLine, const QSqlQuery &query)
{
    logCopyFailure(sourceLine, query.lastError().text(), query.lastQuery());
}

static QString quotedNames(const QStringList &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted << quotedName(name);
    return quoted.join(", ");
}

static QStringList namesOf(const QSqlRecord &row)
{
    QStringList names;
    for (int i = 0; i < row.count(); ++i)
        names << row.fieldName(i);
    return names;
}

static RowCopy::Result failed(RowCopy::Result::Kind kind, int resultCode, const QString &error)
{
    RowCopy::Result result;
    result.kind = kind;
    result.resultCode = resultCode;
    result.error = error;
    return result;
}

static RowCopy::Result failed(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    return failed(isDatabaseFault(error) ? RowCopy::Result::Kind::Fault
                                         : RowCopy::Result::Kind::Refused,
                  resultCodeOf(error), error.databaseText());
}

RowCopy::RowCopy(const QString &targetTable, const QString &sourceTable,
                 const QSqlRecord &extraFields, const QStringList &droppedColumns)
    : m_targetTable(targetTable), m_sourceTable(sourceTable), m_extraFields(extraFields),
      m_droppedColumns(droppedColumns)
{ }

// The driver's record of a query cuts a column's name at a dot and drops its double quotes, so
// the names come from the table's own description. A generated column is marked hidden there.
bool RowCopy::readColumns(const QString &table, Columns *columns, Result *result)
{
    QSqlQuery query(defaultConnection());
    query.prepare("select name, hidden from pragma_table_xinfo(?)");
    query.addBindValue(table);
    if (!query.exec()) {
        *result = failed(query);
        logCopyFailure(__LINE__, query);
        return false;
    }
    while (query.next()) {
        if (query.value(1).toInt() == 0)
            columns->stored.append(QSqlField(query.value(0).toString()));
        else
            columns->generated << query.value(0).toString();
    }
    return true;
}

// The new table computes its generated columns itself.
QSqlRecord RowCopy::rowToCopy(const Columns &source, const Columns &target) const
{
    QSqlRecord row = source.stored;
    for (const QString &column : m_droppedColumns + target.generated)
        row.remove(row.indexOf(column));
    for (int i = 0; i < m_extraFields.count(); ++i) {
        const QSqlField field = m_extraFields.field(i);
        if (row.contains(field.name()))
            row.setValue(field.name(), field.value());
        else
            row.append(field);
    }
    return row;
}

// SQLite takes a column named rowid, oid or _rowid_ that a table does not declare as the table's
// integer key. So a row is copied only into columns that the target declares.
static QString undeclaredColumn(const QSqlRecord &row, const QSqlRecord &declaredColumns)
{
    for (int i = 0; i < row.count(); ++i) {
        if (!declaredColumns.contains(row.fieldName(i)))
            return row.fieldName(i);
    }
    return QString();
}

RowCopy::Result RowCopy::run()
{
    Result result;
    Columns source;
    Columns target;
    if (!readColumns(m_sourceTable, &source, &result)
        || !readColumns(m_targetTable, &target, &result))
        return result;
    const QSqlRecord row = rowToCopy(source, target);
    if (!row.isEmpty() && undeclaredColumn(row, target.stored).isEmpty()) {
        result = copyAtOnce(row);
        if (result.kind != Result::Kind::Refused)
            return result;
    }
    return copyRowByRow(row, target.stored);
}

static bool runStatement(const QString &sql, RowCopy::Result *result)
{
    QSqlQuery query(defaultConnection());
    if (query.exec(sql))
        return true;
    *result = failed(query);
    logCopyFailure(__LINE__, query);
    return false;
}

// Every row in one statement, inside SQLite, so values keep their bytes and storage classes. A
// refusal undoes what the statement did and is not logged: the copy row by row then finds the
// refused row and logs it.
RowCopy::Result RowCopy::copyAtOnce(const QSqlRecord &row)
{
    QStringList values;
    for (int i = 0; i < row.count(); ++i)
        values << (m_extraFields.contains(row.fieldName(i)) ? "?" : quotedName(row.fieldName(i)));
    Result result;
    if (!runStatement("savepoint copyRows", &result))
        return result;
    QSqlQuery insert(defaultConnection());
    if (insert.prepare("INSERT INTO " + quotedName(m_targetTable) + " (" + quotedNames(namesOf(row))
                       + ") SELECT " + values.join(", ") + " FROM " + quotedName(m_sourceTable))) {
        for (int i = 0; i < row.count(); ++i) {
            if (m_extraFields.contains(row.fieldName(i)))
                insert.addBindValue(m_extraFields.value(row.fieldName(i)));
        }
        if (insert.exec()) {
            runStatement("release copyRows", &result);
            return result;
        }
    }
    result = failed(insert);
    // A fault of the disk or the file may have rolled the whole transaction back, the savepoint
    // with it: the fault is the cause, whatever the rollback to the savepoint then says.
    if (result.kind == Result::Kind::Fault) {
        logCopyFailure(__LINE__, insert);
        return result;
    }
    Result undone;
    if (!runStatement("rollback to copyRows", &undone)
        || !runStatement("release copyRows", &undone))
        return undone;
    return result;
}

// The log line shows the statement with its placeholders: a row's values, passwords among them,
// never reach the log.
bool RowCopy::checkInsert(const QSqlRecord &row, const QSqlRecord &declaredColumns,
                          const QString &sql, Result *result)
{
    const QString undeclared = undeclaredColumn(row, declaredColumns);
    QString error;
    if (row.isEmpty())
        error = "no column is left to copy";
    else if (!undeclared.isEmpty())
        error = "table " + m_targetTable + " has no column named " + undeclared;
    else
        return true;
    logCopyFailure(__LINE__, error, sql);
    *result = failed(Result::Kind::Refused, SQLITE_ERROR, error);
    return false;
}

// The copy row by row talks to SQLite itself: through the driver, every value would be converted
// to a QVariant and back, which costs several times the insert and rewrites text that is no
// UTF-8. The driver's connection is SQLite's own, so both work on the same transaction.
// A failure of SQLite's own interface, logged with the statement it ran.
static RowCopy::Result failed(sqlite3 *db, const QString &sql, int sourceLine)
{
    const int code = sqlite3_extended_errcode(db);
    const QString error = QString::fromUtf8(sqlite3_errmsg(db));
    logCopyFailure(sourceLine, error, sql);
    return failed(isDatabaseFault(code) ? RowCopy::Result::Kind::Fault
                                        : RowCopy::Result::Kind::Refused,
                  code, error);
}

static int keyColumnOf(const QStringList &columns)
{
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].compare("id", Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The key that names a refused row in the log: its id, or its rowid where it has no id.
static QString rowKey(const QString &column, sqlite3_value *value)
{
    return column + ' '
        + QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(value)));
}

// The statement that reads the rows with the given columns, and, as its last column where the
// rows have no id, their rowid: the key that names a refused row. A table without a rowid has
// no such key, and the key column is then -1.
static SqliteStatement keyedSelect(sqlite3 *db, const QStringList &columns, const QString &table,
                                   QString *keyName, int *keyColumn, QString *sql)
{
    QStringList selected;
    for (const QString &column : columns)
        selected << quotedName(column);
    const QString from = " from " + quotedName(table);
    *keyName = "id";
    *keyColumn = keyColumnOf(columns);
    if (*keyColumn < 0) {
        *keyName = "rowid";
        *keyColumn = columns.size();
        // Not quoted: SQLite takes a quoted name that no column has for a text.
        *sql = "select " + (selected + QStringList{"_rowid_"}).join(", ") + from;
        SqliteStatement rows = prepared(db, *sql);
        if (rows)
            return rows;
        *keyColumn = -1;
    }
    // Every row is read even where no column of it is copied: the insert then refuses it.
    *sql = "select " + (selected.isEmpty() ? QStringList{"1"} : selected).join(", ") + from;
    return prepared(db, *sql);
}

// Runs only where the copy at once was refused, to find the refused row: the rows before it are
// copied, and the row's failure is logged. The rows are read with the insert's own columns, in
// its order, so each value goes to the column of its name, as SQLite holds it, byte for byte.
RowCopy::Result RowCopy::copyRowByRow(const QSqlRecord &row, const QSqlRecord &declaredColumns)
{
    sqlite3 *db = sqliteHandle(defaultConnection());
    if (!db) {
        const QString error = "the database driver is not SQLite's";
        logCopyFailure(__LINE__, error, QString());
        return failed(Result::Kind::Fault, SQLITE_MISUSE, error);
    }
    QStringList selected;
    QStringList placeholders;
    for (int i = 0; i < row.count(); ++i) {
        if (!m_extraFields.contains(row.fieldName(i)))
            selected << row.fieldName(i);
        placeholders << "?";
    }
    QString keyName;
    int keyColumn;
    QString select;
    const SqliteStatement rows
        = keyedSelect(db, selected, m_sourceTable, &keyName, &keyColumn, &select);
    if (!rows)
        return failed(db, select, __LINE__);
    const QString sql = "INSERT INTO " + quotedName(m_targetTable) + " ("
        + quotedNames(namesOf(row)) + ") VALUES (" + placeholders.join(", ") + ")";
    SqliteStatement insert(nullptr, sqlite3_finalize);
    int stepped;
    while ((stepped = sqlite3_step(rows.get())) == SQLITE_ROW) {
        if (!insert) {
            Result refused;
            if (!checkInsert(row, declaredColumns, sql, &refused))
                return refused;
            insert = prepared(db, sql);
            if (!insert)
                return failed(db, sql, __LINE__);
        }
        for (int i = 0, column = 0; i < row.count(); ++i) {
            if (m_extraFields.contains(row.fieldName(i)))
                bindValue(insert.get(), i + 1, m_extraFields.value(row.fieldName(i)));
            else
                sqlite3_bind_value(insert.get(), i + 1, sqlite3_column_value(rows.get(), column++));
        }
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
            Result result = failed(db, sql, __LINE__);
            if (result.kind == Result::Kind::Refused && keyColumn >= 0) {
                result.refusedKey = rowKey(keyName, sqlite3_column_value(rows.get(), keyColumn));
                result.collision
                    = findCollision(db, m_targetTable, keyName, result.error, selected, rows.get());
            }
            return result;
        }
        sqlite3_reset(insert.get());
    }
    // The loop ended on an error, not after the last row.
    if (stepped != SQLITE_DONE)
        return failed(db, select, __LINE__);
    return Result();
}
