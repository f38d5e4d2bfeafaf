#include "updatebase.h"

#include "inplacechange.h"
#include "outsidetext.h"
#include "progressline.h"
#include "resultcode.h"
#include "rowcopy.h"
#include "sqlitehandle.h"
#include "sqlname.h"

#include <QSqlDatabase>

#include <sqlite3.h>
#include <utility>

static const char Source[] = "updatebase";

// The statements of a rebuild that a change in place does without: the rename, the new table, the
// copy and the drop.
static const int RebuildStatements = 4;

static bool tableExists(const QString &table)
{
    return defaultConnection().tables(QSql::AllTables).contains(table, Qt::CaseInsensitive);
}

// For the progress line: a count reads the table's pages, which the copy reads next anyway.
static qint64 rowCount(const QString &table)
{
    QSqlQuery query(defaultConnection());
    if (query.exec("select count(*) from " + quotedName(table)) && query.next())
        return query.value(0).toLongLong();
    return -1;
}

UpdateBase::UpdateBase(DatabaseTurn &turn, QObject *parent)
    : QObject(parent), m_turn(turn), m_runner(turn.runner())
{
    m_turn.open();
}

UpdateBase::~UpdateBase() = default;

bool UpdateBase::exec(const QString &sql, const char *sourceFile, int sourceLine)
{
    return m_runner.exec(sql, sourceFile, sourceLine);
}

bool UpdateBase::exec(const QString &sql, const QVariantList &values, const char *sourceFile,
                      int sourceLine)
{
    return m_runner.exec(sql, values, sourceFile, sourceLine);
}

bool UpdateBase::tryExec(const QString &sql, const char *sourceFile, int sourceLine)
{
    return m_runner.tryExec(sql, sourceFile, sourceLine);
}

bool UpdateBase::renameTable(const QString &oldName, const QString &newName)
{
    return exec(QString("alter table %1 rename to %2").arg(oldName, newName), Source, __LINE__);
}

bool UpdateBase::copyRows(const QString &targetTable, const QString &sourceTable,
                          const QSqlRecord &extraFields, const QStringList &droppedColumns)
{
    if (m_runner.countedOnly())
        return true;
    if (m_runner.faulted() || m_runner.stopped())
        return false;
    if (ProgressLine::shown())
        ProgressLine::copying(targetTable, rowCount(sourceTable));
    {
        QSqlQuery source(defaultConnection());
        if (!source.exec("select * from " + quotedName(sourceTable))) {
            const QString error = source.lastError().databaseText();
            m_runner.noteFailure(std::move(source), Source, __LINE__);
            // A missing source has no rows to lose; one that exists but cannot be read has.
            if (m_runner.faulted() || !tableExists(sourceTable))
                return !m_runner.faulted();
            m_runner.noteRefusal(targetTable, QString(), SQLITE_ERROR, error);
            return false;
        }
    }
    const RowCopy::Result copied
        = RowCopy(targetTable, sourceTable, extraFields, droppedColumns).run();
    switch (copied.kind) {
    case RowCopy::Result::Kind::Copied:
        return true;
    case RowCopy::Result::Kind::Refused:
        m_runner.noteRefusal(targetTable, copied.refusedKey, copied.resultCode, copied.error,
                             copied.collision);
        return false;
    case RowCopy::Result::Kind::Fault:
        m_runner.noteFault(copied.resultCode, copied.error);
        return false;
    }
    return false;
}

// The way a table got its new definition is a detail for the log's reader, not an event of the
// run. Its reason may name a column of the database's own, or quote SQLite's message.
void UpdateBase::logTheWay(const QString &table, const QString &way) const
{
    qDebug("%s",
           compose("%1: table %2 %3", m_runner.outcome().file, table, OutsideText(way))
               .toUtf8()
               .constData());
}

// Gives a table a new definition and keeps its rows: in place where that leaves what a rebuild
// would, otherwise by a rebuild. Counted, the steps take the rebuild's statements, the longer way.
bool UpdateBase::rebuildTable(const QString &table, const QString &createTable,
                              const QString &createIndex, const char *sourceFile, int sourceLine)
{
    if (!m_runner.counting()) {
        InPlaceChange change(m_runner, table, createTable);
        switch (change.run()) {
        case InPlaceChange::Result::Fault:
            return false;
        case InPlaceChange::Result::Changed:
            logTheWay(table, "changed in place");
            m_runner.passSteps(RebuildStatements);
            createIndexOf(createIndex, sourceFile, sourceLine);
            return true;
        case InPlaceChange::Result::NotChanged:
            logTheWay(table, "rebuilt: " + change.reason());
            break;
        }
    }
    return recreateTable(table, createTable, createIndex, sourceFile, sourceLine);
}

// Re-creates a table under a new definition and carries its rows over through the backup table.
// A refused row ends the update, and the transaction takes the rebuild back with the rest.
bool UpdateBase::recreateTable(const QString &table, const QString &createTable,
                               const QString &createIndex, const char *sourceFile, int sourceLine)
{
    const QString backup = table + "_bak";
    renameTable(table, backup);
    exec(createTable, sourceFile, sourceLine);
    if (!copyRows(table, backup, QSqlRecord(), QStringList()))
        return false;
    exec("drop table " + backup, sourceFile, sourceLine);
    createIndexOf(createIndex, sourceFile, sourceLine);
    return true;
}

// Built once over all the rows, a sort instead of an update for every row: the same index on the
// same rows. The rename keeps index names, so an index the older table already had under this
// name went with the backup table, and is only now free to be created again.
void UpdateBase::createIndexOf(const QString &createIndex, const char *sourceFile, int sourceLine)
{
    if (!createIndex.isEmpty())
        exec(createIndex, sourceFile, sourceLine);
}

// Returns whether version 2 was written. Where it was not, the update fails and its transaction
// takes the delete back with the rest, so the version table keeps the version it had.
bool UpdateBase::rewriteVersion(const char *sourceFile, int sourceLine)
{
    exec("delete from version", sourceFile, sourceLine);
    if (tryExec("insert into version values(2)", sourceFile, sourceLine))
        return true;
    m_runner.noteCause(Outcome::Cause::VersionNotWritten, 0, QString());
    return false;
}
