#include "updatebase.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>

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

static bool isDatabaseFault(const QSqlError &error)
{
    bool isNumber = false;
    // An extended result code keeps the primary code in its low 8 bits.
    const int code = error.nativeErrorCode().toInt(&isNumber) & 0xff;
    if (!isNumber)
        return true;
    switch (code) {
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

// The log line shows the statement with its placeholders: a row's values, passwords among them,
// never reach the log.
bool UpdateBase::insertRow(const QString &table, const QSqlRecord &row)
{
    QSqlQuery insert;
    const QString sql
        = insert.driver()->sqlStatement(QSqlDriver::InsertStatement, table, row, true);
    if (insert.prepare(sql)) {
        for (int i = 0; i < row.count(); ++i)
            insert.addBindValue(row.value(i));
        if (insert.exec())
            return true;
    }
    noteFailure(std::move(insert), Source, __LINE__);
    return false;
}

bool UpdateBase::copyRows(const QString &targetTable, const QString &sourceTable,
                          const QSqlRecord &extraFields, const QStringList &droppedColumns)
{
    if (m_fault)
        return false;
    QSqlQuery rows;
    // Otherwise the driver keeps every row it has read, some 200 MB for a million rows.
    rows.setForwardOnly(true);
    if (!rows.exec("select * from " + sourceTable)) {
        noteFailure(std::move(rows), Source, __LINE__);
        // A missing source has no rows to lose; one that exists but cannot be read has.
        return !m_fault && !tableExists(sourceTable);
    }
    while (rows.next()) {
        if (!insertRow(targetTable, rowToCopy(rows.record(), extraFields, droppedColumns)))
            return false;
    }
    if (rows.lastError().isValid()) {
        // The loop ended on an error, not after the last row.
        noteFailure(std::move(rows), Source, __LINE__);
        return false;
    }
    return true;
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
