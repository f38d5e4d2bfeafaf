#include "updatebase.h"

#include "checkrun.h"
#include "failureline.h"
#include "folderowner.h"
#include "lockwait.h"
#include "messagehold.h"
#include "messages.h"
#include "plantedlink.h"
#include "progressline.h"
#include "resultcode.h"
#include "rowcopy.h"
#include "sqlitehandle.h"
#include "stoprequest.h"
#include "vectorstate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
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

// A damaged file is not upgraded: dropping a table whose pages another table shares, for
// instance, would free that table's rows. The whole file is checked, since such a table need not
// be one the upgrade touches; and the tables it writes are compared with their indexes as well,
// which the quick check does not do: a key missing from an index would let a replace write a
// second row under the same key. Checks begun before the database's turn are taken where nobody
// has written the file since; otherwise they run again under this connection's write lock.
static bool passes(const CheckResult &result)
{
    return result.ran && result.findings == QStringList{"ok"};
}

// The first check that fails, in the order of the checks, is the one reported.
static const CheckResult *firstFailedCheck(const QVector<CheckResult> &results)
{
    for (const CheckResult &result : results) {
        if (!passes(result))
            return &result;
    }
    return nullptr;
}

// A statement that failed half way leaves the database as it was, but a failure of the database
// (locked, I/O error, full disk, damaged file) may have undone the statements before it as well.
// So the first fault ends the update: nothing runs after it, and the transaction is rolled back.
bool UpdateBase::runInTransaction(const QStringList &writtenTables,
                                  const std::function<bool()> &steps)
{
    // Another program that writes to the database holds its lock: the driver waits for it up to
    // its busy timeout, and then no step runs.
    if (stopped() || !run("begin immediate", Source, __LINE__)) {
        peekVersion();
        return false;
    }
    if (m_earlyChecks && m_earlyChecks->stillApplies())
        return finish(databaseIsSound(m_earlyChecks->results()) && runSteps(steps));
    return finish(runStepsBesideTheChecks(writtenTables, steps));
}

// The steps run while the checks read the file: SQLite keeps the steps' changes in memory, and
// writes them to the file only once no check reads it any longer, so the checks find the file as
// the transaction began with it. Steps that fill the page cache wait for the checks to end. Where
// a check fails, the update ends as if no step had run: what they logged is dropped, the outcome
// is the check's, and the rollback takes back what they wrote.
bool UpdateBase::runStepsBesideTheChecks(const QStringList &writtenTables,
                                         const std::function<bool()> &steps)
{
    CheckRun checks(m_outcome.file, writtenTables);
    checks.waitUntilReading();
    const Outcome beforeTheSteps = m_outcome;
    holdMessages();
    m_lockWait->waitForTheChecks(&checks);
    const bool succeeded = runSteps(steps);
    m_lockWait->waitForTheChecks(nullptr);
    const QVector<CheckResult> results = checks.results();
    if (const CheckResult *failed = firstFailedCheck(results)) {
        dropHeldMessages();
        m_outcome = beforeTheSteps;
        noteCheckFailure(*failed);
        return false;
    }
    writeHeldMessages();
    return succeeded;
}

bool UpdateBase::runSteps(const std::function<bool()> &steps)
{
    if (!readVersion())
        return false;
    useMemoryForTheSteps();
    if (ProgressLine::shown())
        countSteps(steps);
    return steps();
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

// A rebuild's copies and index builds keep their pages in memory. Only the steps get the large
// cache: the checks read every page once, and a cache that kept them would only cost the time of
// filling it. The index builds sort without worker threads: each worker holds a sort buffer as
// large as the cache, which took a run of three million rows from 87 MB to 148 MB, and gained no
// time. Secure delete stays as SQLite is built: the pages of a dropped backup table hold rows,
// password hashes among them.
void UpdateBase::useMemoryForTheSteps()
{
    exec("PRAGMA cache_size=-32768", Source, __LINE__);
}

// A check ends like a failure: the rollback leaves every byte of the file as it was.
bool UpdateBase::finish(bool succeeded)
{
    succeeded = succeeded && !m_fault;
    if (succeeded && !m_checkOnly && !stopped() && run("commit", Source, __LINE__)) {
        m_outcome.succeeded = true;
        return true;
    }
    // A fault of the disk or an interrupt may have rolled the transaction back already.
    if (!sqlite3_get_autocommit(sqliteHandle()))
        run("rollback", Source, __LINE__);
    // For the outcome entry, where the failure came before the version was read.
    if (m_outcome.versionBefore < 0)
        peekVersion();
    m_outcome.succeeded = succeeded && m_checkOnly;
    if (!m_outcome.succeeded)
        playBackTheJournal();
    return m_outcome.succeeded;
}

// After a write fault in the commit, the file holds some of the new pages, and the rollback does
// not take them back: SQLite leaves the journal to be played back by the next read. One more read
// plays it back now, so that the run leaves a failed database as it was, byte for byte. Without
// waiting: another program that holds the lock plays the journal back itself.
void UpdateBase::playBackTheJournal()
{
    m_lockWait->setTimeout(0);
    QSqlQuery("PRAGMA schema_version");
}

bool UpdateBase::databaseIsSound(const QVector<CheckResult> &results)
{
    const CheckResult *failed = firstFailedCheck(results);
    if (failed)
        noteCheckFailure(*failed);
    return !failed;
}

// A page that the check could not read is reported with SQLite's result code: one that is not
// SQLITE_CORRUPT is a failure of the disk, not damage in the file. Returns that code, or 0.
static int readErrorAmong(const QStringList &findings)
{
    static const QRegularExpression unreadable("unable to get the page\\. error code=(\\d+)");
    for (const QString &finding : findings) {
        const int code = unreadable.match(finding).captured(1).toInt();
        if (code != 0 && (code & 0xff) != SQLITE_CORRUPT)
            return code;
    }
    return 0;
}

// Up to ten findings are logged, in the check's own failure line.
void UpdateBase::noteCheckFailure(const CheckResult &result)
{
    // A check that a stop interrupted found nothing.
    if (stopped())
        return;
    if (!result.ran) {
        noteFailure(result.error, result.check, Source, __LINE__);
        noteCause(Outcome::Cause::OtherFault, resultCodeOf(result.error),
                  result.error.databaseText());
        return;
    }
    // A finding quotes the database's own names, which may hold line breaks: the lines of one
    // row stay on one line of the log, each cut short.
    QStringList shownFindings;
    for (const QString &finding : result.findings) {
        QStringList lines;
        for (const QString &line : finding.split('\n'))
            lines << Messages::shown(line);
        shownFindings << lines.join("\\n");
    }
    const QString findings = shownFindings.join('\n');
    logFailure(Source, __LINE__, findings, result.check);
    const int readError = readErrorAmong(result.findings);
    if (readError != 0) {
        noteCause(causeOf(readError), readError, findings);
        return;
    }
    noteCause(Outcome::Cause::Damaged, SQLITE_CORRUPT, findings);
    m_outcome.check = result.check;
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
    m_outcome.versionBefore = m_version;
    return true;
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
