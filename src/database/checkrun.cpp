#include "checkrun.h"

#include "readahead.h"
#include "sqlitehandle.h"
#include "stoprequest.h"
#include "vectorstate.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <sqlite3.h>

static std::atomic<int> connectionCount{0};

static QString newConnectionName()
{
    return "dbupdate check " + QString::number(connectionCount++);
}

static QSqlDatabase readOnlyConnection(const QString &fileName, const QString &name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(fileName);
    // A lock that keeps a check from reading is another program's that is writing the file; the
    // check then runs again under the updater's own lock, which waits for it.
    db.setConnectOptions("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=0");
    if (db.open())
        clearVectorStateWhileRunning(sqliteHandle(db));
    return db;
}

static QSqlError interrupted()
{
    return QSqlError(QString(), QString(), QSqlError::StatementError,
                     QString::number(SQLITE_INTERRUPT));
}

// SQLite's count of the commits that other connections made to the file, as the connection last
// read it.
static int dataVersion(const QSqlDatabase &db, QSqlError *error)
{
    QSqlQuery query(db);
    if (query.exec("PRAGMA data_version") && query.next())
        return query.value(0).toInt();
    *error = query.lastError();
    return -1;
}

// Each check reads in a transaction of its own, begun with a statement that takes SQLite's read
// lock and holds it until the connection closes: a writer must wait for that lock to end before it
// can write the file. Its connection is interrupted again and again once the run stops or ends
// the checks, since SQLite forgets an interrupt that comes just before the statement begins.
void CheckRun::runCheck(const QString &fileName, CheckResult *result)
{
    const QString name = newConnectionName();
    {
        QSqlDatabase db = readOnlyConnection(fileName, name);
        sqlite3 *const handle = db.isOpen() ? sqliteHandle(db) : nullptr;
        const StopRequest::Interruptible interruptible(
            handle, StopRequest::Interruptible::Interrupts::UntilGone);
        if (handle) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_connections.push_back(handle);
        }
        if (db.isOpen() && !m_ended && db.transaction())
            QSqlQuery(db).exec("PRAGMA schema_version");
        noteReading();
        if (db.isOpen() && result->check == "PRAGMA quick_check")
            readAhead(fileName, m_ended);
        // The read-ahead ends on a stop, and the check must not begin after it.
        if (!db.isOpen()) {
            result->error = db.lastError();
        } else if (StopRequest::signal() != 0 || m_ended) {
            result->error = interrupted();
        } else {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            result->ran = query.exec(result->check);
            // A row may hold several findings, a line each: SQLite gives the pages that no table
            // uses in one row. The count is of lines, the row is kept whole up to the tenth.
            int lines = 0;
            while (result->ran && lines < 10 && query.next()) {
                const QStringList row = query.value(0).toString().split('\n').mid(0, 10 - lines);
                lines += row.size();
                result->findings << row.join('\n');
            }
            result->error = query.lastError();
            result->ran = result->ran && !result->error.isValid();
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), handle),
                            m_connections.end());
    }
    QSqlDatabase::removeDatabase(name);
    --m_stillReading;
    const std::lock_guard<std::mutex> lock(m_mutex);
    --m_running;
    m_changed.notify_all();
}

void CheckRun::noteReading()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    --m_notYetReading;
    m_changed.notify_all();
}

CheckRun::CheckRun(const QString &fileName, const QStringList &tables)
{
    QThread *const owner = QThread::currentThread();
    m_starter = std::thread([this, fileName, tables, owner] { start(fileName, tables, owner); });
}

// The count is read before any check begins: whatever another program commits after that, even
// before a check reads the file, changes the count that the watch reads next. The watch is the
// owner's from then on.
void CheckRun::start(const QString &fileName, const QStringList &tables, QThread *owner)
{
    m_watchName = newConnectionName();
    QSqlDatabase watch = readOnlyConnection(fileName, m_watchName);
    CheckResult failed;
    failed.check = "PRAGMA quick_check";
    failed.error = watch.lastError();
    const int version = watch.isOpen() ? dataVersion(watch, &failed.error) : -1;
    QStringList checks{failed.check};
    const QStringList existing = watch.tables(QSql::AllTables);
    for (const QString &table : tables) {
        if (existing.contains(table, Qt::CaseInsensitive))
            checks << "PRAGMA integrity_check(" + table + ")";
    }
    watch.driver()->moveToThread(owner);
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_dataVersion = version;
    if (m_dataVersion < 0 || m_ended) {
        m_results << failed;
    } else {
        m_results.resize(checks.size());
        m_notYetReading = checks.size();
        m_running = checks.size();
        m_stillReading = checks.size();
        for (int i = 0; i < checks.size(); ++i) {
            m_results[i].check = checks.at(i);
            m_threads.emplace_back(&CheckRun::runCheck, this, fileName, &m_results[i]);
        }
    }
    m_started = true;
    m_changed.notify_all();
}

CheckRun::~CheckRun()
{
    results();
    if (!m_watchName.isEmpty())
        QSqlDatabase::removeDatabase(m_watchName);
}

// A stop ends the wait: a check that waits in an open for a FIFO's writer waits for good.
bool CheckRun::waitUntilReading()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!(m_started && m_notYetReading == 0)) {
        if (StopRequest::signal() != 0)
            return false;
        m_changed.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

QVector<CheckResult> CheckRun::results()
{
    if (m_starter.joinable())
        m_starter.join();
    for (std::thread &thread : m_threads)
        thread.join();
    m_threads.clear();
    return m_results;
}

bool CheckRun::stillApplies()
{
    for (const CheckResult &result : results()) {
        if (!result.ran)
            return false;
    }
    QSqlError error;
    return dataVersion(QSqlDatabase::database(m_watchName, false), &error) == m_dataVersion;
}

// Each connection is interrupted every few milliseconds until its check has ended: one that is
// between its look at m_ended and its statement's first step would forget a single interrupt.
bool CheckRun::end()
{
    m_ended = true;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!(m_started && m_running == 0)) {
        if (std::chrono::steady_clock::now() >= giveUp)
            return false;
        for (sqlite3 *db : m_connections)
            sqlite3_interrupt(db);
        m_changed.wait_for(lock, std::chrono::milliseconds(2));
    }
    lock.unlock();
    results();
    return true;
}
