#ifndef LOCKWAIT_H
#define LOCKWAIT_H

#include "lockholder.h"

#include <atomic>
#include <chrono>

struct sqlite3;

// How the run's connection waits for a lock that another connection holds: for the driver's busy
// timeout in all, whichever of the turn's statements meet the lock, in steps of a millisecond, and
// not a moment longer once the run is asked to stop. A lock that another program holds when the
// database is opened is waited for once: the statements after the first that met it wait only for
// what is left of the timeout.
//
// Once the steps' changed pages fill the page cache, SQLite writes some of them to the file, and
// for that it needs the checks' read locks gone. It asks this wait whether to wait; without an
// answer that waits, it keeps the pages in memory instead, for as long as the checks read: a
// rebuild of a 2 GB file would then hold half a gigabyte. So while the steps run beside checks,
// the wait lasts for as long as they read, and then for the busy timeout.
class LockWait
{
public:
    LockWait(sqlite3 *db, const QString &fileName);
    ~LockWait();

    LockWait(const LockWait &) = delete;
    LockWait &operator=(const LockWait &) = delete;

    int timeout() const { return m_timeout; }
    void setTimeout(int milliseconds) { m_timeout = milliseconds; }
    // The count of the checks that still read the file beside the steps; null once they are done.
    void waitForTheChecks(const std::atomic<int> *checksReading)
    {
        m_checksReading = checksReading;
    }
    // The process whose lock the last wait waited for, as it was when the wait gave up.
    const LockHolder &holder() const { return m_holder; }

private:
    static int wait(void *self, int attempt);
    void showTheWait(std::chrono::steady_clock::time_point now);
    void lookUpTheHolder(std::chrono::steady_clock::time_point now);

    sqlite3 *m_db;
    QString m_fileName;
    int m_timeout;
    const std::atomic<int> *m_checksReading = nullptr;
    std::chrono::steady_clock::time_point m_lastAsked;
    std::chrono::steady_clock::duration m_waited{0};
    LockHolder m_holder;
    std::chrono::steady_clock::time_point m_holderLookedUp;
};

#endif
