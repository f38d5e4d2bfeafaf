#ifndef STOPREQUEST_H
#define STOPREQUEST_H

struct sqlite3;

// SIGINT, SIGTERM and SIGHUP ask a run to stop: the current database's work is interrupted, its
// transaction rolled back and its outcome written, and the process then ends by that signal. The
// same signal again within the first second is the same request; another signal, or one after
// that second, ends the process at once. A signal that the process was started with ignored, as
// nohup and a shell's trap leave it, stays ignored.
//
// The thread that waits for the signals only asks: it notes the stop and interrupts the
// connections. Whatever the run tells of the stop, the thread that does the work tells it, once
// the work has stopped.
namespace StopRequest {

// Blocks the signals that are not ignored, in this thread and in every thread it starts from now
// on, and starts the thread that waits for them. Called once, before any other thread exists.
void watch();
// The signal that asked the run to stop; 0 while none did.
int signal();
// The signal that stopped the run, or 0, for good: a signal after this call is ignored, so that
// the process ends as the run's last entries say.
int settle();
// Ends the process by the signal that stopped it.
[[noreturn]] void endBySignal();

// A connection that a stop interrupts, for as long as this object lives: the statement it runs
// then fails with SQLITE_INTERRUPT. SQLite forgets an interrupt that comes while the connection
// runs no statement, so a connection whose statement may begin just after the stop is
// interrupted again and again, until this object is gone.
class Interruptible
{
public:
    enum class Interrupts { Once, UntilGone };
    Interruptible(sqlite3 *db, Interrupts interrupts);
    ~Interruptible();

    Interruptible(const Interruptible &) = delete;
    Interruptible &operator=(const Interruptible &) = delete;

private:
    sqlite3 *m_db;
};

}

#endif
