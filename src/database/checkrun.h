#ifndef CHECKRUN_H
#define CHECKRUN_H

#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class QThread;
struct sqlite3;

// What a check of a database file found, or why it could not run.
struct CheckResult
{
    QString check;
    bool ran = false;
    // The rows the check gave, up to the tenth line; "ok" alone when it found nothing.
    QStringList findings;
    QSqlError error;
};

// The damage checks of one database file: the whole-file quick check, after reading the file in
// order, and an integrity check of each of the given tables that exists. They only read, so each
// runs at once on a read-only connection of its own, in a thread of its own. Even their first
// open happens in a thread of theirs: a name that leads to a FIFO waits for good there, and a stop
// or the run's end must not wait with it.
class CheckRun
{
public:
    // Starts the checks and returns at once; a further connection notes the state of the file
    // that they start from.
    CheckRun(const QString &fileName, const QStringList &tables);
    ~CheckRun();

    CheckRun(const CheckRun &) = delete;
    CheckRun &operator=(const CheckRun &) = delete;

    // Returns once every check has begun to read the file, or has failed to; from then on nobody,
    // the updater's own connection included, can write the file until they are done. Returns false
    // where a stop came first.
    bool waitUntilReading();
    // Waits for the checks; the quick check comes first, then the tables in the given order.
    QVector<CheckResult> results();
    // Whether every check ran and nobody has written the file since they started: asked under a
    // write lock, they then checked the state that its transaction starts from.
    bool stillApplies();
    // How many checks still hold their read lock on the file.
    const std::atomic<int> *stillReading() const { return &m_stillReading; }
    // Ends the checks where they are, for a run that will not use them. Returns whether they have
    // ended within half a second; where they have not, they wait in an open that nothing ends, and
    // this object must outlive them.
    bool end();

private:
    void start(const QString &fileName, const QStringList &tables, QThread *owner);
    void runCheck(const QString &fileName, CheckResult *result);
    void noteReading();

    QString m_watchName;
    int m_dataVersion = -1;
    QVector<CheckResult> m_results;
    std::thread m_starter;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    int m_notYetReading = 0;
    int m_running = 0;
    std::vector<sqlite3 *> m_connections;
    std::atomic<int> m_stillReading{0};
    std::atomic<bool> m_ended{false};
};

#endif
