#include "lockwait.h"

#include "sqlitehandle.h"
#include "stoprequest.h"

#include <sqlite3.h>
#include <thread>

static int busyTimeoutOf(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    int milliseconds = 0;
    if (sqlite3_prepare_v2(db, "pragma busy_timeout", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        milliseconds = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return milliseconds;
}

LockWait::LockWait(sqlite3 *db) : m_db(db), m_timeout(busyTimeoutOf(db))
{
    sqlite3_busy_handler(m_db, &LockWait::wait, this);
}

// The connection may outlive the wait, but no longer waits through it.
LockWait::~LockWait()
{
    if (sqliteHandle() == m_db)
        sqlite3_busy_handler(m_db, nullptr, nullptr);
}

// The busy timeout counts from the moment the checks have let go of the file: a lock that is
// still there then is another program's.
int LockWait::wait(void *self, int attempt)
{
    auto *wait = static_cast<LockWait *>(self);
    if (StopRequest::signal() != 0)
        return 0;
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0 || (wait->m_checksReading && *wait->m_checksReading > 0))
        wait->m_waitBegan = now;
    if (now - wait->m_waitBegan >= std::chrono::milliseconds(wait->m_timeout))
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}
