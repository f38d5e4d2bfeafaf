#include "lockwait.h"

#include "progressline.h"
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

LockWait::LockWait(sqlite3 *db, const QString &fileName)
    : m_db(db), m_fileName(fileName), m_timeout(busyTimeoutOf(db))
{
    sqlite3_busy_handler(m_db, &LockWait::wait, this);
}

// The connection outlives its turn, but no longer waits through it.
LockWait::~LockWait()
{
    sqlite3_busy_handler(m_db, nullptr, nullptr);
}

// The busy timeout counts only while the checks have let go of the file: a lock that is still
// there then is another program's, whose holder the outcome names.
int LockWait::wait(void *self, int attempt)
{
    auto *wait = static_cast<LockWait *>(self);
    if (StopRequest::signal() != 0)
        return 0;
    const auto now = std::chrono::steady_clock::now();
    const bool checksReading = wait->m_checksReading && *wait->m_checksReading > 0;
    if (attempt > 0 && !checksReading)
        wait->m_waited += now - wait->m_lastAsked;
    wait->m_lastAsked = now;
    if (!checksReading && wait->m_waited >= std::chrono::milliseconds(wait->m_timeout)) {
        wait->lookUpTheHolder(now);
        return 0;
    }
    if (checksReading)
        ProgressLine::checksWait();
    else
        wait->showTheWait(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

// The table of locks is read a few times a second: the wait asks every millisecond.
void LockWait::showTheWait(std::chrono::steady_clock::time_point now)
{
    if (!ProgressLine::shown())
        return;
    if (now - m_holderLookedUp >= std::chrono::milliseconds(250))
        lookUpTheHolder(now);
    ProgressLine::lockWait(m_holder.pid(), m_holder.name(),
                           std::chrono::duration_cast<std::chrono::milliseconds>(m_waited).count(),
                           m_timeout);
}

void LockWait::lookUpTheHolder(std::chrono::steady_clock::time_point now)
{
    m_holder = LockHolder::of(m_fileName);
    m_holderLookedUp = now;
}
