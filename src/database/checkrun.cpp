#include "checkrun.h"

#include "readahead.h"
#include "sqlitehandle.h"
#include "stoprequest.h"
#include "vectorstate.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>
#include <sqlite3.h>

static std::atomic<int> connectionCount{0};

static QString newConnectionName()
{
    return "dbupdate check " + QString::number(connectionCount++);
}

// SQLite forgets an interrupt that comes while the connection runs no statement, and a check's
// statement may then read a cold file for minutes. So a check's statement also looks at the stop
// itself, at every jump of SQLite's machine: from its first one, which comes before any page of the
// check is read. Looking costs as little as the vector state's clearing, which it does as well.
static int endOnAStop(void *)
{
    clearVectorState();
    return StopRequest::signal() != 0 ? 1 : 0;
}

static QSqlDatabase readOnlyConnection(const QString &fileName, const QString &name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(fileName);
    // A lock that keeps a check from reading is another program's that is writing the file; the
    // check then runs again under the updater's own lock, which waits for it.
    db.setConnectOptions("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=0");
    if (db.open() && sqliteHandle(db))
        sqlite3_progress_handler(sqliteHandle(db), 1, endOnAStop, nullptr);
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
// can write the file.
void CheckRun::runCheck(const QString &fileName, CheckResult *result)
{
    const QString name = newConnectionName();
    {
        QSqlDatabase db = readOnlyConnection(fileName, name);
        if (db.isOpen() && db.transaction())
            QSqlQuery(db).exec("PRAGMA schema_version");
        noteReading();
        const StopRequest::Interruptible interruptible(sqliteHandle(db));
        if (db.isOpen() && result->check == "PRAGMA quick_check")
            readAhead(fileName);
        // The read-ahead ends on a stop, and the check must not begin after it.
        if (!db.isOpen()) {
            result->error = db.lastError();
        } else if (StopRequest::signal() != 0) {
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
    }
    QSqlDatabase::removeDatabase(name);
    --m_stillReading;
}

void CheckRun::noteReading()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (--m_notYetReading == 0)
        m_allReading.notify_all();
}

// The count is read before any check begins: whatever another program commits after that, even
// before a check reads the file, changes the count that the watch reads next.
CheckRun::CheckRun(const QString &fileName, const QStringList &tables)
    : m_watchName(newConnectionName())
{
    QSqlDatabase watch = readOnlyConnection(fileName, m_watchName);
    CheckResult failed;
    failed.check = "PRAGMA quick_check";
    failed.error = watch.lastError();
    m_dataVersion = watch.isOpen() ? dataVersion(watch, &failed.error) : -1;
    if (m_dataVersion < 0) {
        m_results << failed;
        return;
    }
    QStringList checks{failed.check};
    const QStringList existing = watch.tables(QSql::AllTables);
    for (const QString &table : tables) {
        if (existing.contains(table, Qt::CaseInsensitive))
            checks << "PRAGMA integrity_check(" + table + ")";
    }
    m_results.resize(checks.size());
    m_notYetReading = checks.size();
    m_stillReading = checks.size();
    for (int i = 0; i < checks.size(); ++i) {
        m_results[i].check = checks.at(i);
        m_threads.emplace_back(&CheckRun::runCheck, this, fileName, &m_results[i]);
    }
}

CheckRun::~CheckRun()
{
    for (std::thread &thread : m_threads)
        thread.join();
    QSqlDatabase::removeDatabase(m_watchName);
}

void CheckRun::waitUntilReading()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_allReading.wait(lock, [this] { return m_notYetReading == 0; });
}

QVector<CheckResult> CheckRun::results()
{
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
