#include "transaction.h"

#include "checkrun.h"
#include "failureline.h"
#include "lockwait.h"
#include "messagehold.h"
#include "outsidetext.h"
#include "progressline.h"
#include "resultcode.h"
#include "sqlitefiles.h"
#include "sqlitehandle.h"
#include "statementrunner.h"
#include "versionread.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>
#include <utility>

// The transaction is the updater base's: its failure lines name that source, with lines of this
// file.
static const char Source[] = "updatebase";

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
bool Transaction::run(const QStringList &writtenTables, const std::function<bool()> &steps)
{
    // Another program that writes to the database holds its lock: the driver waits for it up to
    // its busy timeout, and then no step runs.
    // The turn met a fault before the transaction, as when the connection's pragmas met damage or
    // another program's lock: no statement runs, and damage is named by the checks, as damage met
    // in the transaction is.
    if (m_runner.faulted()) {
        m_runner.peekVersion();
        if (m_runner.outcome().cause == Outcome::Cause::Damaged)
            databaseIsSound(m_earlyChecks
                                ? m_earlyChecks->results()
                                : CheckRun(m_runner.outcome().file, QStringList()).results());
        findTheDamage();
        return false;
    }
    if (m_runner.stopped() || !m_runner.run("begin immediate", Source, __LINE__)) {
        m_runner.peekVersion();
        findTheDamage();
        return false;
    }
    m_sizeBefore = QFileInfo(m_runner.outcome().file).size();
    if (m_earlyChecks && m_earlyChecks->stillApplies())
        return finish(databaseIsSound(m_earlyChecks->results()) && runSteps(steps));
    return finish(runStepsBesideTheChecks(writtenTables, steps));
}

// The steps run while the checks read the file: SQLite keeps the steps' changes in memory, and
// writes them to the file only once no check reads it any longer, so the checks find the file as
// the transaction began with it. Steps that fill the page cache wait for the checks to end. Where
// a check fails, the update ends as if no step had run: what they logged is dropped, the outcome
// is the check's, and the rollback takes back what they wrote.
bool Transaction::runStepsBesideTheChecks(const QStringList &writtenTables,
                                          const std::function<bool()> &steps)
{
    CheckRun checks(m_runner.outcome().file, writtenTables);
    checks.waitUntilReading();
    const Outcome beforeTheSteps = m_runner.outcome();
    holdMessages();
    m_runner.lockWait()->waitForTheChecks(checks.stillReading());
    const bool succeeded = runSteps(steps);
    m_runner.lockWait()->waitForTheChecks(nullptr);
    ProgressLine::stepsDone();
    const QVector<CheckResult> results = checks.results();
    if (const CheckResult *failed = firstFailedCheck(results)) {
        dropHeldMessages();
        m_runner.outcome() = beforeTheSteps;
        noteCheckFailure(*failed);
        return false;
    }
    writeHeldMessages();
    return succeeded;
}

bool Transaction::runSteps(const std::function<bool()> &steps)
{
    if (!readVersion())
        return false;
    useMemoryForTheSteps();
    if (ProgressLine::shown())
        m_runner.countSteps(steps);
    return steps();
}

// A rebuild's copies and index builds keep their pages in memory. Only the steps get the large
// cache: the checks read every page once, and a cache that kept them would only cost the time of
// filling it. The index builds sort without worker threads: each worker holds a sort buffer as
// large as the cache, which took a run of three million rows from 87 MB to 148 MB, and gained no
// time. Secure delete stays as SQLite is built: the pages of a dropped backup table hold rows,
// password hashes among them.
void Transaction::useMemoryForTheSteps()
{
    m_runner.exec("PRAGMA cache_size=-32768", Source, __LINE__);
}

// A check ends like a failure: the rollback leaves every byte of the file as it was.
bool Transaction::finish(bool succeeded)
{
    succeeded = succeeded && !m_runner.faulted();
    if (succeeded && m_checkOnly)
        measureTheSpace();
    if (succeeded && !m_checkOnly)
        ProgressLine::committing();
    if (succeeded && !m_checkOnly && !m_runner.stopped()
        && m_runner.run("commit", Source, __LINE__)) {
        m_runner.outcome().succeeded = true;
        return true;
    }
    // A fault of the disk or an interrupt may have rolled the transaction back already.
    if (!sqlite3_get_autocommit(m_runner.handle()))
        m_runner.run("rollback", Source, __LINE__);
    // For the outcome entry, where the failure came before the version was read.
    if (m_runner.outcome().versionBefore < 0)
        m_runner.peekVersion();
    m_runner.outcome().succeeded = succeeded && m_checkOnly;
    if (!m_runner.outcome().succeeded) {
        playBackTheJournal();
        findTheDamage();
    }
    return m_runner.outcome().succeeded;
}

static qint64 pragmaValue(sqlite3 *db, const char *pragma)
{
    sqlite3_stmt *statement = nullptr;
    qint64 value = 0;
    if (sqlite3_prepare_v2(db, pragma, -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

// What a commit would need on the disk at its peak, just before the journal's deletion: the file
// at the size the transaction gives it (its pages, many of them still in the page cache), and
// the journal, which holds the older content of every page the steps changed. A file without
// auto-vacuum never shrinks, so the file's size at the commit is its largest. The journal is
// looked at by its name only: a descriptor of it closed here would drop SQLite's locks.
void Transaction::measureTheSpace()
{
    sqlite3 *db = m_runner.handle();
    const qint64 size = pragmaValue(db, "PRAGMA page_count") * pragmaValue(db, "PRAGMA page_size");
    Outcome &outcome = m_runner.outcome();
    outcome.spaceGrown = qMax<qint64>(0, size - m_sizeBefore);
    outcome.spaceNeeded = outcome.spaceGrown + QFileInfo(outcome.file + "-journal").size();
}

// After a write fault in the commit, the file holds some of the new pages, and the rollback does
// not take them back: SQLite leaves the journal to be played back by the next read. One more read
// plays it back now, so that the run leaves a failed database as it was, byte for byte. Without
// waiting: another program that holds the lock plays the journal back itself.
void Transaction::playBackTheJournal()
{
    m_runner.lockWait()->setTimeout(0);
    QSqlQuery("PRAGMA schema_version", defaultConnection());
}

// A finding quotes the database's own names, which may hold line breaks: the lines of one row stay
// on one line of the log, each cut short.
static QString shownFindings(const QStringList &findings)
{
    QStringList shown;
    for (const QString &finding : findings) {
        QStringList lines;
        for (const QString &line : finding.split('\n'))
            lines << OutsideText(line).shortened().escaped();
        shown << lines.join("\\n");
    }
    return shown.join('\n');
}

bool Transaction::databaseIsSound(const QVector<CheckResult> &results)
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

// A check that the damage ends half way has given the rows that name the page before SQLite's
// message: both are logged, in that order. A row that names a page the disk failed to give makes
// it a read error, whatever SQLite's own result was; where no read failed, SQLite's word that the
// file is damaged is the finding.
void Transaction::noteCheckThatFailed(const CheckResult &result)
{
    const QString findings = shownFindings(result.findings);
    if (!findings.isEmpty())
        logFailure(Source, __LINE__, findings, result.check);
    const int readError = readErrorAmong(result.findings);
    if (readError != 0)
        m_runner.noteCause(causeOf(readError), readError, findings);
    m_runner.noteFailure(result.error, result.check, Source, __LINE__);
    m_runner.noteCause(Outcome::Cause::OtherFault, resultCodeOf(result.error),
                       result.error.databaseText());
    // A check that the damage keeps from running is named, as one that found it would be: its
    // failure line holds what SQLite reports.
    if (m_runner.outcome().cause != Outcome::Cause::Damaged)
        return;
    m_runner.outcome().check = result.check;
    m_damageFound = !findings.isEmpty() || !SqliteFiles::aReadFailed();
    const QString message = OutsideText(result.error.databaseText()).shortened().escaped();
    if (m_damageFound)
        m_runner.outcome().error
            = OutsideText(findings.isEmpty() ? message : findings + '\n' + message);
}

// Up to ten findings are logged, in the check's own failure line.
void Transaction::noteCheckFailure(const CheckResult &result)
{
    // A check that a stop interrupted found nothing.
    if (m_runner.stopped())
        return;
    if (!result.ran) {
        noteCheckThatFailed(result);
        return;
    }
    const QString findings = shownFindings(result.findings);
    logFailure(Source, __LINE__, findings, result.check);
    const int readError = readErrorAmong(result.findings);
    if (readError != 0) {
        m_runner.noteCause(causeOf(readError), readError, findings);
        return;
    }
    m_runner.noteCause(Outcome::Cause::Damaged, SQLITE_CORRUPT, findings);
    m_damageFound = true;
    m_runner.outcome().check = result.check;
}

// A statement that met damage says nothing of where it is, and SQLite takes a page that the disk
// failed to read for a damaged one at times. Once the transaction is gone, the whole-file check
// runs once more: its findings name the pages, and where it finds nothing while a read failed, the
// file is sound and it was the read that failed. Where no read failed, SQLite's word stands.
void Transaction::findTheDamage()
{
    Outcome &outcome = m_runner.outcome();
    if (outcome.cause != Outcome::Cause::Damaged || m_damageFound)
        return;
    CheckRun again(outcome.file, QStringList());
    const CheckResult result = again.results().first();
    if (passes(result)) {
        if (SqliteFiles::aReadFailed())
            outcome.cause = Outcome::Cause::ReadWriteError;
        return;
    }
    // The same failure once more would only repeat its line.
    if (!result.ran && result.findings.isEmpty()
        && causeOf(resultCodeOf(result.error)) != Outcome::Cause::ReadWriteError)
        return;
    // What the check found takes the place of what the statement met.
    outcome.cause = Outcome::Cause::None;
    noteCheckFailure(result);
}

bool Transaction::readVersion()
{
    QSqlQuery query(defaultConnection());
    int version = 0;
    if (!readSchemaVersion(query, &version)) {
        m_runner.noteFailure(std::move(query), Source, __LINE__);
        return false;
    }
    m_runner.noteVersion(version);
    return true;
}
