#ifndef SPILLWAIT_H
#define SPILLWAIT_H

#include <chrono>

class CheckRun;
struct sqlite3;

// Once the steps' changed pages fill the page cache, SQLite writes some of them to the file, and
// for that it needs the checks' read locks gone. It asks the connection's busy handler whether to
// wait; without an answer that waits, it keeps the pages in memory instead, for as long as the
// checks read: a rebuild of a 2 GB file would then hold half a gigabyte. While this object lives,
// the connection waits for as long as the checks read, and then for its busy timeout as before.
class SpillWait
{
public:
    SpillWait(sqlite3 *db, const CheckRun &checks);
    ~SpillWait();

private:
    static int waitForTheChecks(void *self, int attempt);

    sqlite3 *m_db;
    const CheckRun &m_checks;
    int m_busyTimeout;
    std::chrono::steady_clock::time_point m_waitBegan;
};

#endif
