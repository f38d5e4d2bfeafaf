#include "updatebase.h"

#include "inplacechange.h"
#include "messages.h"
#include "plantedlink.h"
#include "progressline.h"
#include "resultcode.h"
#include "rowcopy.h"
#include "sqlitehandle.h"
#include "sqlname.h"
#include "transaction.h"
#include "vectorstate.h"

#include <QDir>
#include <QSqlDatabase>

#include <sqlite3.h>
#include <utility>

static const char Source[] = "updatebase";

// The statements of a rebuild that a change in place does without: the rename, the new table, the
// copy and the drop.
static const int RebuildStatements = 4;

static bool tableExists(const QString &table)
{
    return QSqlDatabase::database().tables(QSql::AllTables).contains(table, Qt::CaseInsensitive);
}

// For the progress line: a count reads the table's pages, which the copy reads next anyway.
static qint64 rowCount(const QString &table)
{
    QSqlQuery query;
    if (query.exec("select count(*) from " + quotedName(table)) && query.next())
        return query.value(0).toLongLong();
    return -1;
}

UpdateBase::UpdateBase(const QString &fileName, QObject *parent)
    : QObject(parent), m_runner(fileName)
{
    openDefaultConnection(fileName);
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

// SQLite follows a link itself, and opens the file it leads to by that file's own name, which it
// reports. A link put there once the run had looked is caught here, before anything is read.
static bool isTheNamedFile(const QString &fileName)
{
    QSqlQuery query;
    if (!query.exec("PRAGMA database_list"))
        return false;
    while (query.next()) {
        if (query.value(1).toString() == "main")
            return query.value(2).toString() == QDir::current().absoluteFilePath(fileName);
    }
    return false;
}

void UpdateBase::openDefaultConnection(const QString &fileName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", QSqlDatabase::defaultConnection);
    db.setDatabaseName(fileName);
    if (!db.open()) {
        const QSqlError error = db.lastError();
        qWarning("%s", ("Can't open " + fileName + ": " + error.text()).toUtf8().constData());
        // A read error is one, even where the file could not be opened for it.
        const int code = resultCodeOf(error);
        m_runner.noteCause((code & 0xff) == SQLITE_IOERR ? causeOf(code)
                                                         : Outcome::Cause::CannotOpen,
                           code, error.databaseText());
        return;
    }
    if (!PlantedLink::mayFollow(fileName) && !isTheNamedFile(fileName)) {
        db.close();
        m_runner.noteCause(Outcome::Cause::PlantedLink, SQLITE_CANTOPEN, QString());
        return;
    }
    m_runner.watchConnection();
    // SQLite 3.26 and later rewrite every reference to a renamed table (foreign keys, views,
    // triggers) to the new name. A rebuild renames T to T_bak and drops T_bak at its end, so those
    // references would be left naming a dropped table; the legacy behaviour leaves them naming T.
    exec("PRAGMA legacy_alter_table=ON", Source, __LINE__);
    // The commit ends with the journal's deletion; only a sync of the folder after it keeps a
    // power cut from bringing the journal back, and with it the database as it was.
    exec("PRAGMA synchronous=EXTRA", Source, __LINE__);
    clearVectorStateWhileRunning(sqliteHandle());
}

bool UpdateBase::runInTransaction(const QStringList &writtenTables,
                                  const std::function<bool()> &steps)
{
    return Transaction(m_runner, m_earlyChecks, m_checkOnly).run(writtenTables, steps);
}

bool UpdateBase::tryExec(const QString &sql, const char *sourceFile, int sourceLine)
{
    return m_runner.tryExec(sql, sourceFile, sourceLine);
}

bool UpdateBase::openForReading()
{
    m_runner.outcome().succeeded = m_runner.peekVersion();
    return m_runner.outcome().succeeded;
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
        QSqlQuery source;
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
           (m_runner.outcome().file + ": table " + table + ' ' + Messages::escaped(way))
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
