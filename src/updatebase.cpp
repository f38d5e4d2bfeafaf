#include "updatebase.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>

#include <memory>
#include <sqlite3.h>
#include <utility>

static const char Source[] = "updatebase";

// SQLite's primary result codes for a statement that the database refuses while the database
// itself is fine: a syntax error, a missing or existing object, a constraint, a value out of
// range. Every other code, and a failure that has none, is a fault of the database or its file.
enum StatementResultCode {
    SqliteError = 1,
    SqliteTooBig = 18,
    SqliteConstraint = 19,
    SqliteMismatch = 20,
    SqliteRange = 25,
};

static bool isDatabaseFault(int resultCode)
{
    // An extended result code keeps the primary code in its low 8 bits.
    switch (resultCode & 0xff) {
    case SqliteError:
    case SqliteTooBig:
    case SqliteConstraint:
    case SqliteMismatch:
    case SqliteRange:
        return false;
    default:
        return true;
    }
}

static bool isDatabaseFault(const QSqlError &error)
{
    bool isNumber = false;
    const int code = error.nativeErrorCode().toInt(&isNumber);
    return !isNumber || isDatabaseFault(code);
}

UpdateBase::UpdateBase(const QString &fileName, QObject *parent)
    : QObject(parent), m_version(0), m_fault(false)
{
    openDefaultConnection(fileName);
}

void UpdateBase::openDefaultConnection(const QString &fileName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", QSqlDatabase::defaultConnection);
    db.setDatabaseName(fileName);
    if (!db.open()) {
        const QByteArray message
            = "Can't open " + fileName.toUtf8() + ": " + db.lastError().text().toUtf8();
        qWarning("%s", message.constData());
        return;
    }
    // SQLite 3.26 and later rewrite every reference to a renamed table (foreign keys, views,
    // triggers) to the new name. A rebuild renames T to T_bak and drops T_bak at its end, so those
    // references would be left naming a dropped table; the legacy behaviour leaves them naming T.
    exec("PRAGMA legacy_alter_table=ON", Source, __LINE__);
}

// A statement that failed half way leaves the database as it was, but a failure of the database
// (locked, I/O error, full disk, damaged file) may have undone the statements before it as well.
// So the first fault ends the update: nothing runs after it, and the transaction is rolled back.
bool UpdateBase::runInTransaction(const std::function<bool()> &steps)
{
    // Another program that writes to the database holds its lock: the driver waits for it up to
    // its busy timeout, and then no step runs.
    if (!run("begin immediate", Source, __LINE__))
        return false;
    if (!databaseIsSound() || !readVersion()) {
        run("rollback", Source, __LINE__);
        return false;
    }
    const bool succeeded = steps();
    if (m_fault || !run("commit", Source, __LINE__)) {
        run("rollback", Source, __LINE__);
        return false;
    }
    return succeeded;
}

// A damaged file is not upgraded: dropping a table whose pages another table shares, for
// instance, would free that table's rows.
bool UpdateBase::databaseIsSound()
{
    const QString sql = "PRAGMA quick_check";
    QSqlQuery check;
    check.setForwardOnly(true);
    if (!check.exec(sql)) {
        noteFailure(std::move(check), Source, __LINE__);
        return false;
    }
    QStringList findings;
    while (findings.size() < 10 && check.next())
        findings << check.value(0).toString();
    if (check.lastError().isValid()) {
        noteFailure(std::move(check), Source, __LINE__);
        return false;
    }
    if (findings == QStringList{"ok"})
        return true;
    logFailure(Source, __LINE__, findings.join('\n'), sql);
    return false;
}

// A missing table, a missing row or a value that is no number all read as version 0.
bool UpdateBase::readVersion()
{
    QSqlQuery query;
    if (!query.exec("select version from version") && isDatabaseFault(query.lastError())) {
        noteFailure(std::move(query), Source, __LINE__);
        return false;
    }
    query.next();
    m_version = query.value(0).toInt();
    return true;
}

bool UpdateBase::exec(const QString &sql, const char *sourceFile, int sourceLine)
{
    tryExec(sql, sourceFile, sourceLine);
    return true;
}

// A lone surrogate is no text: SQLite's own conversion from UTF-16 would swallow the character
// after it. Through UTF-8 it becomes one replacement character, and every other one is kept.
static QVariant validText(const QVariant &value)
{
    if (value.userType() != QMetaType::QString)
        return value;
    const QByteArray utf8 = value.toString().toUtf8();
    // With the length given: a NUL inside the text is kept, not taken as its end.
    return QString::fromUtf8(utf8.constData(), utf8.size());
}

bool UpdateBase::exec(const QString &sql, const QVariantList &values, const char *sourceFile,
                      int sourceLine)
{
    if (m_fault)
        return true;
    QSqlQuery query;
    if (query.prepare(sql)) {
        for (const QVariant &value : values)
            query.addBindValue(validText(value));
        if (query.exec())
            return true;
    }
    noteFailure(std::move(query), sourceFile, sourceLine);
    return true;
}

bool UpdateBase::tryExec(const QString &sql, const char *sourceFile, int sourceLine)
{
    return !m_fault && run(sql, sourceFile, sourceLine);
}

bool UpdateBase::run(const QString &sql, const char *sourceFile, int sourceLine)
{
    QSqlQuery query;
    if (query.exec(sql))
        return true;
    noteFailure(std::move(query), sourceFile, sourceLine);
    return false;
}

void UpdateBase::noteFailure(QSqlQuery query, const char *sourceFile, int sourceLine)
{
    if (isDatabaseFault(query.lastError()))
        m_fault = true;
    logQueryFailure(std::move(query), sourceFile, sourceLine);
}

void logQueryFailure(QSqlQuery query, const char *sourceFile, int sourceLine)
{
    logFailure(sourceFile, sourceLine, query.lastError().text(), query.lastQuery());
}

void logFailure(const char *sourceFile, int sourceLine, const QString &error,
                const QString &statement)
{
    const QByteArray line = QByteArray(sourceFile) + " ( " + QByteArray::number(sourceLine)
        + " ):  " + error.toUtf8() + " : [ " + statement.toUtf8() + " ] ";
    qWarning("%s", line.constData());
}

bool UpdateBase::renameTable(const QString &oldName, const QString &newName)
{
    return exec(QString("alter table %1 rename to %2").arg(oldName, newName), Source, __LINE__);
}

static bool tableExists(const QString &table)
{
    return QSqlDatabase::database().tables(QSql::AllTables).contains(table, Qt::CaseInsensitive);
}

// Any name may hold quotes, brackets or comment marks, and the driver's own quoting leaves a name
// in brackets as it is; so every name goes into the SQL in double quotes, inner ones doubled.
static QString quotedName(QString name)
{
    return '"' + name.replace('"', "\"\"") + '"';
}

static QString quotedNames(const QSqlRecord &row)
{
    QStringList names;
    for (int i = 0; i < row.count(); ++i)
        names << quotedName(row.fieldName(i));
    return names.join(", ");
}

static QSqlRecord rowToCopy(QSqlRecord row, const QSqlRecord &extraFields,
                            const QStringList &droppedColumns)
{
    for (const QString &column : droppedColumns)
        row.remove(row.indexOf(column));
    for (int i = 0; i < extraFields.count(); ++i) {
        const QSqlField field = extraFields.field(i);
        if (row.contains(field.name()))
            row.setValue(field.name(), field.value());
        else
            row.append(field);
    }
    return row;
}

// The same text the driver builds for a prepared insert, with every name quoted.
static QString insertStatement(const QString &table, const QSqlRecord &row)
{
    QStringList placeholders;
    for (int i = 0; i < row.count(); ++i)
        placeholders << "?";
    return "INSERT INTO " + quotedName(table) + " (" + quotedNames(row) + ") VALUES ("
        + placeholders.join(", ") + ")";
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

// The driver's record of a query cuts a column's name at a dot and drops its double quotes, so
// the names come from the table's own description.
bool UpdateBase::readColumns(const QString &table, QSqlRecord *columns)
{
    QSqlQuery query;
    query.prepare("select name from pragma_table_info(?)");
    query.addBindValue(table);
    if (!query.exec()) {
        noteFailure(std::move(query), Source, __LINE__);
        return false;
    }
    while (query.next())
        columns->append(QSqlField(query.value(0).toString()));
    return true;
}

// Every row in one statement, inside SQLite, so values keep their bytes and storage classes. A
// refusal undoes what the statement did and is not logged: the copy row by row then finds the
// refused row and logs it. Returns whether the rows were copied.
bool UpdateBase::copyAtOnce(const QString &targetTable, const QString &sourceTable,
                            const QSqlRecord &row, const QSqlRecord &extraFields)
{
    QStringList values;
    for (int i = 0; i < row.count(); ++i)
        values << (extraFields.contains(row.fieldName(i)) ? "?" : quotedName(row.fieldName(i)));
    if (!tryExec("savepoint copyRows", Source, __LINE__))
        return false;
    QSqlQuery insert;
    if (insert.prepare("INSERT INTO " + quotedName(targetTable) + " (" + quotedNames(row)
                       + ") SELECT " + values.join(", ") + " FROM " + quotedName(sourceTable))) {
        for (int i = 0; i < row.count(); ++i) {
            if (extraFields.contains(row.fieldName(i)))
                insert.addBindValue(extraFields.value(row.fieldName(i)));
        }
        if (insert.exec())
            return tryExec("release copyRows", Source, __LINE__);
    }
    if (isDatabaseFault(insert.lastError()))
        noteFailure(std::move(insert), Source, __LINE__);
    exec("rollback to copyRows", Source, __LINE__);
    exec("release copyRows", Source, __LINE__);
    return false;
}

// The log line shows the statement with its placeholders: a row's values, passwords among them,
// never reach the log.
bool UpdateBase::checkInsert(const QString &table, const QSqlRecord &row,
                             const QSqlRecord &declaredColumns, const QString &sql)
{
    if (row.isEmpty()) {
        logFailure(Source, __LINE__, "no column is left to copy", sql);
        return false;
    }
    const QString undeclared = undeclaredColumn(row, declaredColumns);
    if (!undeclared.isEmpty()) {
        logFailure(Source, __LINE__, "table " + table + " has no column named " + undeclared, sql);
        return false;
    }
    return true;
}

namespace {
using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;
}

// The copy row by row talks to SQLite itself: through the driver, every value would be converted
// to a QVariant and back, which costs several times the insert and rewrites text that is no
// UTF-8. The driver's connection is SQLite's own, so both work on the same transaction.
static sqlite3 *sqliteHandle()
{
    const QVariant handle = QSqlDatabase::database().driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

static Statement prepared(sqlite3 *db, const QString &sql)
{
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr);
    return Statement(statement, sqlite3_finalize);
}

static int bindValue(sqlite3_stmt *statement, int position, const QVariant &value)
{
    if (value.isNull())
        return sqlite3_bind_null(statement, position);
    switch (static_cast<QMetaType::Type>(value.userType())) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return sqlite3_bind_int64(statement, position, value.toLongLong());
    case QMetaType::Double:
        return sqlite3_bind_double(statement, position, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob(statement, position, bytes.constData(), bytes.size(),
                                 SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text(statement, position, text.constData(), text.size(),
                                 SQLITE_TRANSIENT);
    }
    }
}

// Where each column of the insert takes its value from: a column of the source row, or an extra
// field.
struct InsertColumn
{
    int sourceColumn;
    QVariant extraValue;
};

static QVector<InsertColumn> insertColumns(const QSqlRecord &row, const QSqlRecord &sourceRow,
                                           const QSqlRecord &extraFields)
{
    QVector<InsertColumn> columns;
    for (int i = 0; i < row.count(); ++i) {
        const QString name = row.fieldName(i);
        if (extraFields.contains(name))
            columns.append({-1, extraFields.value(name)});
        else
            columns.append({sourceRow.indexOf(name), QVariant()});
    }
    return columns;
}

void UpdateBase::noteFailure(sqlite3 *db, const QString &sql, const char *sourceFile,
                             int sourceLine)
{
    if (isDatabaseFault(sqlite3_extended_errcode(db)))
        m_fault = true;
    logFailure(sourceFile, sourceLine, QString::fromUtf8(sqlite3_errmsg(db)), sql);
}

// Runs only where the copy at once was refused, to find the refused row: the rows before it are
// copied, and the row's failure is logged. Every row has the source's columns, so one prepared
// insert serves them all. Values go from row to row as SQLite holds them, byte for byte.
bool UpdateBase::copyRowByRow(const QString &targetTable, const QString &sourceTable,
                              const QSqlRecord &sourceRow, const QSqlRecord &extraFields,
                              const QStringList &droppedColumns, const QSqlRecord &declaredColumns)
{
    sqlite3 *db = sqliteHandle();
    if (!db) {
        logFailure(Source, __LINE__, "the database driver is not SQLite's", QString());
        m_fault = true;
        return false;
    }
    const QString select = "select * from " + quotedName(sourceTable);
    const Statement rows = prepared(db, select);
    if (!rows) {
        noteFailure(db, select, Source, __LINE__);
        return false;
    }
    const QSqlRecord row = rowToCopy(sourceRow, extraFields, droppedColumns);
    const QVector<InsertColumn> columns = insertColumns(row, sourceRow, extraFields);
    const QString sql = insertStatement(targetTable, row);
    Statement insert(nullptr, sqlite3_finalize);
    int stepped;
    while ((stepped = sqlite3_step(rows.get())) == SQLITE_ROW) {
        if (!insert) {
            if (!checkInsert(targetTable, row, declaredColumns, sql))
                return false;
            insert = prepared(db, sql);
            if (!insert) {
                noteFailure(db, sql, Source, __LINE__);
                return false;
            }
        }
        for (int i = 0; i < columns.size(); ++i) {
            if (columns[i].sourceColumn >= 0)
                sqlite3_bind_value(insert.get(), i + 1,
                                   sqlite3_column_value(rows.get(), columns[i].sourceColumn));
            else
                bindValue(insert.get(), i + 1, columns[i].extraValue);
        }
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
            noteFailure(db, sql, Source, __LINE__);
            return false;
        }
        sqlite3_reset(insert.get());
    }
    if (stepped != SQLITE_DONE) {
        // The loop ended on an error, not after the last row.
        noteFailure(db, select, Source, __LINE__);
        return false;
    }
    return true;
}

bool UpdateBase::copyRows(const QString &targetTable, const QString &sourceTable,
                          const QSqlRecord &extraFields, const QStringList &droppedColumns)
{
    if (m_fault)
        return false;
    {
        QSqlQuery source;
        if (!source.exec("select * from " + quotedName(sourceTable))) {
            noteFailure(std::move(source), Source, __LINE__);
            // A missing source has no rows to lose; one that exists but cannot be read has.
            return !m_fault && !tableExists(sourceTable);
        }
    }
    QSqlRecord sourceRow;
    QSqlRecord declaredColumns;
    if (!readColumns(sourceTable, &sourceRow) || !readColumns(targetTable, &declaredColumns))
        return false;
    const QSqlRecord row = rowToCopy(sourceRow, extraFields, droppedColumns);
    if (!row.isEmpty() && undeclaredColumn(row, declaredColumns).isEmpty()
        && copyAtOnce(targetTable, sourceTable, row, extraFields))
        return true;
    return !m_fault
        && copyRowByRow(targetTable, sourceTable, sourceRow, extraFields, droppedColumns,
                        declaredColumns);
}

// Re-creates a table under a new definition and carries its rows over through the backup table.
// A refused row keeps what ran before it: the backup table holds every row for the service
// engineer.
bool UpdateBase::rebuildTable(const QString &table, const QString &createTable,
                              const QString &createIndex, const char *sourceFile, int sourceLine)
{
    const QString backup = table + "_bak";
    exec("savepoint rebuild", Source, __LINE__);
    renameTable(table, backup);
    exec(createTable, sourceFile, sourceLine);
    if (!createIndex.isEmpty())
        exec(createIndex, sourceFile, sourceLine);
    if (!copyRows(table, backup, QSqlRecord(), QStringList())) {
        exec("release rebuild", Source, __LINE__);
        return false;
    }
    exec("drop table " + backup, sourceFile, sourceLine);
    // The rename keeps index names, so an index the older table already had under this name
    // went with the backup table, and the CREATE INDEX above did nothing.
    if (!createIndex.isEmpty())
        exec(createIndex, sourceFile, sourceLine);
    exec("release rebuild", Source, __LINE__);
    return true;
}

// The delete and the insert are one unit, so the version table is never left empty and a
// refused insert keeps the version the database had. Returns whether version 2 was written.
bool UpdateBase::rewriteVersion(const char *sourceFile, int sourceLine)
{
    exec("savepoint versionRewrite", Source, __LINE__);
    exec("delete from version", sourceFile, sourceLine);
    if (!tryExec("insert into version values(2)", sourceFile, sourceLine)) {
        exec("rollback to versionRewrite", Source, __LINE__);
        exec("release versionRewrite", Source, __LINE__);
        return false;
    }
    return tryExec("release versionRewrite", Source, __LINE__);
}
