#include "updatebase.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>

#include <utility>

static const char Source[] = "updatebase";

UpdateBase::UpdateBase(const QString &fileName, QObject *parent) : QObject(parent), m_version(0)
{
    openDefaultConnection(fileName);
    m_version = readVersion();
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

// A missing table, a missing row or a value that is no number all read as version 0.
int UpdateBase::readVersion()
{
    QSqlQuery query;
    query.exec("select version from version");
    query.next();
    return query.value(0).toInt();
}

bool UpdateBase::exec(const QString &sql, const char *sourceFile, int sourceLine)
{
    tryExec(sql, sourceFile, sourceLine);
    return true;
}

bool UpdateBase::tryExec(const QString &sql, const char *sourceFile, int sourceLine)
{
    QSqlQuery query;
    if (query.exec(sql))
        return true;
    logQueryFailure(std::move(query), sourceFile, sourceLine);
    return false;
}

void logQueryFailure(QSqlQuery query, const char *sourceFile, int sourceLine)
{
    const QByteArray line = QByteArray(sourceFile) + " ( " + QByteArray::number(sourceLine)
        + " ):  " + query.lastError().text().toUtf8() + " : [ " + query.lastQuery().toUtf8()
        + " ] ";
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
static bool insertRow(const QString &table, const QSqlRecord &row)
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
    logQueryFailure(std::move(insert), Source, __LINE__);
    return false;
}

bool UpdateBase::copyRows(const QString &targetTable, const QString &sourceTable,
                          const QSqlRecord &extraFields, const QStringList &droppedColumns)
{
    QSqlQuery rows;
    // Otherwise the driver keeps every row it has read, some 200 MB for a million rows.
    rows.setForwardOnly(true);
    if (!rows.exec("select * from " + sourceTable)) {
        logQueryFailure(std::move(rows), Source, __LINE__);
        // A missing source has no rows to lose; one that exists but cannot be read has.
        return !tableExists(sourceTable);
    }
    while (rows.next()) {
        if (!insertRow(targetTable, rowToCopy(rows.record(), extraFields, droppedColumns)))
            return false;
    }
    if (rows.lastError().isValid()) {
        // The loop ended on an error, not after the last row.
        logQueryFailure(std::move(rows), Source, __LINE__);
        return false;
    }
    return true;
}

// Re-creates a table under a new definition and carries its rows over through the backup table.
// The rebuild is one transaction, so a killed process leaves the table as it was. A refused row
// commits what ran before it: the backup table keeps every row for the service engineer.
bool UpdateBase::rebuildTable(const QString &table, const QString &createTable,
                              const QString &createIndex, const char *sourceFile, int sourceLine)
{
    const QString backup = table + "_bak";
    exec("begin", Source, __LINE__);
    renameTable(table, backup);
    exec(createTable, sourceFile, sourceLine);
    if (!createIndex.isEmpty())
        exec(createIndex, sourceFile, sourceLine);
    if (!copyRows(table, backup, QSqlRecord(), QStringList())) {
        exec("commit", Source, __LINE__);
        return false;
    }
    exec("drop table " + backup, sourceFile, sourceLine);
    // The rename keeps index names, so an index the older table already had under this name
    // went with the backup table, and the CREATE INDEX above did nothing.
    if (!createIndex.isEmpty())
        exec(createIndex, sourceFile, sourceLine);
    exec("commit", Source, __LINE__);
    return true;
}

// The delete and the insert commit together, so the version table is never left empty and a
// refused insert keeps the version the database had. Returns whether version 2 was written.
bool UpdateBase::rewriteVersion(const char *sourceFile, int sourceLine)
{
    exec("begin", Source, __LINE__);
    exec("delete from version", sourceFile, sourceLine);
    if (!tryExec("insert into version values(2)", sourceFile, sourceLine)) {
        exec("rollback", Source, __LINE__);
        return false;
    }
    return tryExec("commit", Source, __LINE__);
}
