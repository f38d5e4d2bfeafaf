#include "statementrunner.h"

#include "failureline.h"
#include "filesystemstate.h"
#include "folderowner.h"
#include "lockwait.h"
#include "progressline.h"
#include "resultcode.h"
#include "sqlitehandle.h"
#include "stoprequest.h"
#include "versionread.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>
#include <unistd.h>
#include <utility>

StatementRunner::StatementRunner(const QString &fileName)
{
    m_outcome.file = fileName;
}

StatementRunner::~StatementRunner() = default;

void StatementRunner::noteVersion(int version)
{
    m_version = version;
    m_outcome.versionBefore = version;
}

static void countRow(void *, int operation, const char *, const char *, sqlite3_int64)
{
    if (operation == SQLITE_INSERT)
        ProgressLine::rowWritten();
}

// The progress line counts the rows that a copy writes: SQLite tells each one, even within one
// statement that copies them all.
void StatementRunner::useConnection(sqlite3 *db, std::unique_ptr<LockWait> lockWait,
                                    std::unique_ptr<StopRequest::Interruptible> interruptible)
{
    m_db = db;
    m_lockWait = std::move(lockWait);
    m_interruptible = std::move(interruptible);
    if (ProgressLine::shown())
        sqlite3_update_hook(m_db, countRow, nullptr);
}

// Every statement counts as done, so the count takes the longest path through the steps.
void StatementRunner::countSteps(const std::function<bool()> &steps)
{
    m_counting = true;
    m_steps = 0;
    steps();
    m_counting = false;
    m_step = 0;
}

// While the steps are counted, a statement only counts; once they run, it moves the progress
// line on.
bool StatementRunner::countedOnly()
{
    if (m_counting) {
        ++m_steps;
        return true;
    }
    moveProgressOn(1);
    return false;
}

void StatementRunner::passSteps(int steps)
{
    moveProgressOn(steps);
}

// An index is built in one statement that sorts every row of its table: the longest step after a
// copy, which the line names.
static void noteIndexBuild(const QString &sql)
{
    static const QRegularExpression createIndex(
        R"(^\s*create\s+(?:unique\s+)?index\s+(?:if\s+not\s+exists\s+)?\S+\s+on\s+(\w+))",
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = createIndex.match(sql);
    if (match.hasMatch())
        ProgressLine::indexing(match.captured(1));
}

void StatementRunner::moveProgressOn(int steps)
{
    if (m_steps > 0) {
        m_step += steps;
        ProgressLine::step(m_step, qMax(m_step, m_steps));
    }
}

// Without waiting for a lock: where another program holds the database, the driver has already
// waited once.
bool StatementRunner::peekVersion()
{
    if (!m_db)
        return m_outcome.cause == Outcome::Cause::None;
    const int busyTimeout = m_lockWait->timeout();
    m_lockWait->setTimeout(0);
    QSqlQuery query(defaultConnection());
    int version = 0;
    if (readSchemaVersion(query, &version)) {
        noteVersion(version);
    } else {
        const QSqlError error = query.lastError();
        noteCause(causeOf(resultCodeOf(error)), resultCodeOf(error), error.databaseText());
    }
    m_lockWait->setTimeout(busyTimeout);
    return m_outcome.cause == Outcome::Cause::None;
}

bool StatementRunner::exec(const QString &sql, const char *sourceFile, int sourceLine)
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

bool StatementRunner::exec(const QString &sql, const QVariantList &values, const char *sourceFile,
                           int sourceLine)
{
    if (countedOnly() || !m_db || m_fault || stopped())
        return true;
    QSqlQuery query(defaultConnection());
    if (query.prepare(sql)) {
        for (const QVariant &value : values)
            query.addBindValue(validText(value));
        if (query.exec())
            return true;
    }
    noteFailure(std::move(query), sourceFile, sourceLine);
    return true;
}

bool StatementRunner::tryExec(const QString &sql, const char *sourceFile, int sourceLine)
{
    if (countedOnly())
        return true;
    if (ProgressLine::shown())
        noteIndexBuild(sql);
    return m_db && !m_fault && !stopped() && run(sql, sourceFile, sourceLine);
}

bool StatementRunner::run(const QString &sql, const char *sourceFile, int sourceLine)
{
    if (!m_db)
        return false;
    QSqlQuery query(defaultConnection());
    if (query.exec(sql))
        return true;
    noteFailure(std::move(query), sourceFile, sourceLine);
    return false;
}

void StatementRunner::noteFailure(QSqlQuery query, const char *sourceFile, int sourceLine)
{
    noteFailure(query.lastError(), query.lastQuery(), sourceFile, sourceLine);
}

void StatementRunner::noteFailure(const QSqlError &error, const QString &statement,
                                  const char *sourceFile, int sourceLine)
{
    if (isDatabaseFault(error))
        noteFault(resultCodeOf(error), error.databaseText());
    logFailure(sourceFile, sourceLine, error.text(), statement);
}

// A fault after the run was asked to stop is the stop's: an interrupted statement, or a lock
// that was no longer waited for. SQLite keeps the kernel's error of the connection's last failed
// open, read or write; only this connection writes the file and creates its journal.
void StatementRunner::noteFault(int resultCode, const QString &error)
{
    m_fault = true;
    noteCause(StopRequest::signal() != 0
                  ? Outcome::Cause::Stopped
                  : causeOf(resultCode, m_db ? sqlite3_system_errno(m_db) : 0),
              resultCode, error);
}

// Looked at before each statement: a statement that has not begun cannot be interrupted.
bool StatementRunner::stopped()
{
    if (StopRequest::signal() == 0)
        return false;
    noteFault(SQLITE_INTERRUPT, QString());
    return true;
}

// The first cause is the one the outcome entry gives: what follows it is its consequence.
void StatementRunner::noteCause(Outcome::Cause cause, int resultCode, const QString &error)
{
    if (m_outcome.cause != Outcome::Cause::None)
        return;
    m_outcome.cause = cause;
    m_outcome.resultCode = resultCode;
    m_outcome.error = OutsideText(error);
    if (cause == Outcome::Cause::Stopped)
        m_outcome.stopSignal = StopRequest::signal();
    if (cause == Outcome::Cause::Locked)
        noteLockHolder();
    if ((cause == Outcome::Cause::ReadOnly || cause == Outcome::Cause::CannotOpen)
        && !noteWhatTheFileSystemSays())
        noteWhoMayNotWrite();
}

void StatementRunner::noteLockHolder()
{
    if (!m_lockWait)
        return;
    const LockHolder &holder = m_lockWait->holder();
    m_outcome.lockHolderPid = holder.pid();
    m_outcome.lockHolderName = OutsideText(holder.name());
    if (holder.isThisProgram())
        m_outcome.cause = Outcome::Cause::LockedByAnotherRun;
}

// A file that nobody may write, and a journal that cannot be created for want of space or of an
// inode, have their own cures: SQLite names them no differently from a file the user may not
// write. Returns whether the file system gave the cause.
bool StatementRunner::noteWhatTheFileSystemSays()
{
    const FileSystemState fileSystem = FileSystemState::of(m_outcome.file);
    if (fileSystem.readOnly || fileSystem.immutable) {
        m_outcome.cause = Outcome::Cause::ReadOnly;
        m_outcome.readOnlyMount = OutsideText(fileSystem.mountPoint);
        if (!m_outcome.readOnlyMount.isEmpty())
            m_outcome.cause = Outcome::Cause::ReadOnlyMount;
        else if (!fileSystem.readOnly)
            m_outcome.cause = Outcome::Cause::Immutable;
        return true;
    }
    if (fileSystem.full) {
        m_outcome.cause = Outcome::Cause::DiskFull;
        return true;
    }
    return false;
}

// Where the file, or its folder, is one that the user of the run may not write.
void StatementRunner::noteWhoMayNotWrite()
{
    const bool readOnly = m_outcome.cause == Outcome::Cause::ReadOnly;
    const QString folderOwner = FolderOwner::identityTaken();
    const QByteArray file = QFile::encodeName(m_outcome.file);
    const QByteArray folder = QFile::encodeName(QFileInfo(m_outcome.file).path());
    const bool folderNotWritable
        = readOnly && access(file.constData(), W_OK) == 0 && access(folder.constData(), W_OK) != 0;
    if (folderNotWritable)
        m_outcome.cause = Outcome::Cause::FolderNotWritable;
    // Root may write any file: who may write it is no cause then.
    if (readOnly && geteuid() != 0) {
        m_outcome.runningUser = OutsideText(FolderOwner::runningUser());
        m_outcome.ownerOfTheUnwritable = OutsideText(FolderOwner::ownerOf(
            folderNotWritable ? QFileInfo(m_outcome.file).absolutePath() : m_outcome.file));
    }
    if (!folderOwner.isEmpty() && access(file.constData(), F_OK) == 0
        && access(file.constData(), W_OK) != 0) {
        m_outcome.cause = readOnly ? Outcome::Cause::ReadOnlyForFolderOwner
                                   : Outcome::Cause::CannotOpenForFolderOwner;
        m_outcome.fileOwner = OutsideText(FolderOwner::ownerOf(m_outcome.file));
        m_outcome.folderOwner = OutsideText(folderOwner);
    }
}

void StatementRunner::noteRefusal(const QString &table, const QString &key, int resultCode,
                                  const QString &error, const Collision &collision)
{
    if (m_outcome.cause != Outcome::Cause::None)
        return;
    noteCause(Outcome::Cause::RefusedRow, resultCode, error);
    m_outcome.refusedTable = OutsideText(table);
    m_outcome.refusedKey = OutsideText(key);
    m_outcome.collision = collision;
}
