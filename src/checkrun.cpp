#include "checkrun.h"

#include "readahead.h"
#include "sqlitehandle.h"
#include "vectorstate.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>
#include <future>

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

// SQLite's count of the commits that other connections made to the file since the connection
// last read it.
static int dataVersion(const QSqlDatabase &db, QSqlError *error)
{
    QSqlQuery query(db);
    if (query.exec("PRAGMA data_version") && query.next())
        return query.value(0).toInt();
    *error = query.lastError();
    return -1;
}

// A read transaction holds the file's state from its first read to its end.
static int beginReading(QSqlDatabase &db, QSqlError *error)
{
    if (!db.isOpen() || !db.transaction()) {
        *error = db.lastError();
        return -1;
    }
    return dataVersion(db, error);
}

// Tells that it has begun to read once its read transaction holds the file's state, so that it
// checks the state of the moment it was started.
static void runCheck(const QString &fileName, CheckResult *result, std::promise<void> reading)
{
    const QString name = newConnectionName();
    {
        QSqlDatabase db = readOnlyConnection(fileName, name);
        const bool began = beginReading(db, &result->error) >= 0;
        reading.set_value();
        if (began) {
            if (result->check == "PRAGMA quick_check")
                readAhead(fileName);
            QSqlQuery query(db);
            query.setForwardOnly(true);
            result->ran = query.exec(result->check);
            while (result->ran && result->findings.size() < 10 && query.next())
                result->findings << query.value(0).toString();
            result->error = query.lastError();
            result->ran = result->ran && !result->error.isValid();
            db.rollback();
        }
    }
    QSqlDatabase::removeDatabase(name);
}

CheckRun::CheckRun(const QString &fileName, const QStringList &tables)
    : m_watchName(newConnectionName())
{
    QSqlDatabase watch = readOnlyConnection(fileName, m_watchName);
    // The watch's read transaction holds the state until every check holds it as well.
    CheckResult failed;
    failed.check = "PRAGMA quick_check";
    m_dataVersion = beginReading(watch, &failed.error);
    if (m_dataVersion >= 0) {
        QStringList checks{failed.check};
        const QStringList existing = watch.tables(QSql::AllTables);
        for (const QString &table : tables) {
            if (existing.contains(table, Qt::CaseInsensitive))
                checks << "PRAGMA integrity_check(" + table + ")";
        }
        start(fileName, checks);
    } else {
        m_results << failed;
    }
    watch.rollback();
}

void CheckRun::start(const QString &fileName, const QStringList &checks)
{
    m_results.resize(checks.size());
    std::vector<std::future<void>> reading;
    for (int i = 0; i < checks.size(); ++i) {
        m_results[i].check = checks.at(i);
        std::promise<void> begun;
        reading.push_back(begun.get_future());
        m_threads.emplace_back(runCheck, fileName, &m_results[i], std::move(begun));
    }
    for (std::future<void> &begun : reading)
        begun.wait();
}

CheckRun::~CheckRun()
{
    for (std::thread &thread : m_threads)
        thread.join();
    QSqlDatabase::database(m_watchName, false).close();
    QSqlDatabase::removeDatabase(m_watchName);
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
