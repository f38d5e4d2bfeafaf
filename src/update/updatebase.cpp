#include "updatebase.h"

#include "failureline.h"
#include "folderowner.h"
#include "lockwait.h"
#include "messages.h"
#include "plantedlink.h"
#include "progressline.h"
#include "resultcode.h"
#include "rowcopy.h"
#include "sqlitehandle.h"
#include "stoprequest.h"
#include "transaction.h"
#include "vectorstate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>

#include <sqlite3.h>
#include <unistd.h>
#include <utility>

static const char Source[] = "updatebase";

static bool tableExists(const QString &table)
{
    return QSqlDatabase::database().tables(QSql::AllTables).contains(table, Qt::CaseInsensitive);
}

UpdateBase::UpdateBase(const QString &fileName, QObject *parent)
    : QObject(parent), m_version(0), m_fault(false), m_checkOnly(false)
{
    m_outcome.file = fileName;
    openDefaultConnection(fileName);
}

UpdateBase::~UpdateBase() = default;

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
        qWarning("%s", Messages::cannotOpen(fileName, error.text()).toUtf8().constData());
        noteCause(Outcome::Cause::CannotOpen, resultCodeOf(error), error.databaseText());
        return;
    }
    if (!PlantedLink::mayFollow(fileName) && !isTheNamedFile(fileName)) {
        db.close();
        noteCause(Outcome::Cause::PlantedLink, SQLITE_CANTOPEN, QString());
        return;
    }
    m_lockWait.reset(new LockWait(sqliteHandle()));
    m_interruptible.reset(new StopRequest::Interruptible(sqliteHandle()));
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
    return Transaction(*this).run(writtenTables, steps);
}

// Every statement counts as done, so the count takes the longest path through the steps.
void UpdateBase::countSteps(const std::function<bool()> &steps)
{
    m_counting = true;
    m_steps = 0;
    steps();
    m_counting = false;
    m_step = 0;
}

// While the steps are counted, a statement only counts; once they run, it moves the progress
// line on.
bool UpdateBase::countedOnly()
{
    if (m_counting) {
        ++m_steps;
        return true;
    }
    if (m_steps > 0) {
        ++m_step;
        ProgressLine::step(m_step, qMax(m_step, m_steps));
    }
    return false;
}

bool UpdateBase::openForReading()
{
    m_outcome.succeeded = peekVersion();
    return m_outcome.succeeded;
}

// Without waiting for a lock: where another program holds the database, the driver has already
// waited once.
bool UpdateBase::peekVersion()
{
    if (!m_lockWait)
        return m_outcome.cause == Outcome::Cause::None;
    const int busyTimeout = m_lockWait->timeout();
    m_lockWait->setTimeout(0);
    QSqlQuery query;
    const bool read = query.exec("select version from version");
    const QSqlError error = query.lastError();
    if (read || !isDatabaseFault(error)) {
        m_version = read && query.next() ? query.value(0).toInt() : 0;
        m_outcome.versionBefore = m_version;
    } else {
        noteCause(causeOf(resultCodeOf(error)), resultCodeOf(error), error.databaseText());
    }
    m_lockWait->setTimeout(busyTimeout);
    return m_outcome.cause == Outcome::Cause::None;
}

bool UpdateBase::exec(const QString &sql, const char *sourceFile, int sourceLine)
{
    tryExec(sql, sourceFile, sourceLine);
    return true;
}

// A lone surrogate is no text: SQLite's own conversion from UTF-16 would swallow the character
// after it. It becomes one replacement character, and every other character is kept.
static QVariant validText(const QVariant &value)
{
    if (value.userType() != QMetaType::QString)
        return value;
    QString text = value.toString();
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            text[i] = QChar(QChar::ReplacementCharacter);
    }
    return text;
}

bool UpdateBase::exec(const QString &sql, const QVariantList &values, const char *sourceFile,
                      int sourceLine)
{
    if (countedOnly() || m_fault || stopped())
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
    if (countedOnly())
        return true;
    return !m_fault && !stopped() && run(sql, sourceFile, sourceLine);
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
    noteFailure(query.lastError(), query.lastQuery(), sourceFile, sourceLine);
}

void UpdateBase::noteFailure(const QSqlError &error, const QString &statement,
                             const char *sourceFile, int sourceLine)
{
    if (isDatabaseFault(error))
        noteFault(resultCodeOf(error), error.databaseText());
    logFailure(sourceFile, sourceLine, error.text(), statement);
}

// A fault after the run was asked to stop is the stop's: an interrupted statement, or a lock
// that was no longer waited for.
void UpdateBase::noteFault(int resultCode, const QString &error)
{
    m_fault = true;
    noteCause(StopRequest::signal() != 0 ? Outcome::Cause::Stopped : causeOf(resultCode),
              resultCode, error);
}

// Looked at before each statement: a statement that has not begun cannot be interrupted.
bool UpdateBase::stopped()
{
    if (StopRequest::signal() == 0)
        return false;
    noteFault(SQLITE_INTERRUPT, QString());
    return true;
}

// The first cause is the one the outcome entry gives: what follows it is its consequence.
void UpdateBase::noteCause(Outcome::Cause cause, int resultCode, const QString &error)
{
    if (m_outcome.cause != Outcome::Cause::None)
        return;
    m_outcome.cause = cause;
    m_outcome.resultCode = resultCode;
    m_outcome.error = error;
    if (cause == Outcome::Cause::Stopped)
        m_outcome.stopSignal = StopRequest::signal();
    const QString folderOwner = FolderOwner::identityTaken();
    const QByteArray file = QFile::encodeName(m_outcome.file);
    const QByteArray folder = QFile::encodeName(QFileInfo(m_outcome.file).path());
    m_outcome.folderNotWritable = cause == Outcome::Cause::ReadOnly
        && access(file.constData(), W_OK) == 0 && access(folder.constData(), W_OK) != 0;
    if (cause == Outcome::Cause::ReadOnly) {
        m_outcome.runningUser = FolderOwner::runningUser();
        m_outcome.ownerOfTheUnwritable = FolderOwner::ownerOf(
            m_outcome.folderNotWritable ? QFileInfo(m_outcome.file).absolutePath()
                                        : m_outcome.file);
    }
    if ((cause == Outcome::Cause::ReadOnly || cause == Outcome::Cause::CannotOpen)
        && !folderOwner.isEmpty() && access(file.constData(), F_OK) == 0
        && access(file.constData(), W_OK) != 0) {
        m_outcome.fileOwner = FolderOwner::ownerOf(m_outcome.file);
        m_outcome.folderOwner = folderOwner;
    }
}

void UpdateBase::noteRefusal(const QString &table, const QString &key, int resultCode,
                             const QString &error, const Collision &collision)
{
    if (m_outcome.cause != Outcome::Cause::None)
        return;
    noteCause(Outcome::Cause::RefusedRow, resultCode, error);
    m_outcome.refusedTable = table;
    m_outcome.refusedKey = key;
    m_outcome.collision = collision;
}

bool UpdateBase::renameTable(const QString &oldName, const QString &newName)
{
    return exec(QString("alter table %1 rename to %2").arg(oldName, newName), Source, __LINE__);
}

bool UpdateBase::copyRows(const QString &targetTable, const QString &sourceTable,
                          const QSqlRecord &extraFields, const QStringList &droppedColumns)
{
    if (countedOnly())
        return true;
    if (m_fault || stopped())
        return false;
    {
        QSqlQuery source;
        if (!source.exec("select * from " + quotedName(sourceTable))) {
            const QString error = source.lastError().databaseText();
            noteFailure(std::move(source), Source, __LINE__);
            // A missing source has no rows to lose; one that exists but cannot be read has.
            if (m_fault || !tableExists(sourceTable))
                return !m_fault;
            noteRefusal(targetTable, QString(), SQLITE_ERROR, error);
            return false;
        }
    }
    const RowCopy::Result copied
        = RowCopy(targetTable, sourceTable, extraFields, droppedColumns).run();
    switch (copied.kind) {
    case RowCopy::Result::Kind::Copied:
        return true;
    case RowCopy::Result::Kind::Refused:
        noteRefusal(targetTable, copied.refusedKey, copied.resultCode, copied.error,
                    copied.collision);
        return false;
    case RowCopy::Result::Kind::Fault:
        noteFault(copied.resultCode, copied.error);
        return false;
    }
    return false;
}

// Re-creates a table under a new definition and carries its rows over through the backup table.
// A refused row ends the update, and the transaction takes the rebuild back with the rest.
bool UpdateBase::rebuildTable(const QString &table, const QString &createTable,
                              const QString &createIndex, const char *sourceFile, int sourceLine)
{
    const QString backup = table + "_bak";
    renameTable(table, backup);
    exec(createTable, sourceFile, sourceLine);
    if (!copyRows(table, backup, QSqlRecord(), QStringList()))
        return false;
    exec("drop table " + backup, sourceFile, sourceLine);
    // Built once over all the rows, a sort instead of an update for every row: the same index on
    // the same rows. The rename keeps index names, so an index the older table already had under
    // this name went with the backup table, and is only now free to be created again.
    if (!createIndex.isEmpty())
        exec(createIndex, sourceFile, sourceLine);
    return true;
}

// Returns whether version 2 was written. Where it was not, the update fails and its transaction
// takes the delete back with the rest, so the version table keeps the version it had.
bool UpdateBase::rewriteVersion(const char *sourceFile, int sourceLine)
{
    exec("delete from version", sourceFile, sourceLine);
    if (tryExec("insert into version values(2)", sourceFile, sourceLine))
        return true;
    noteCause(Outcome::Cause::VersionNotWritten, 0, QString());
    return false;
}
