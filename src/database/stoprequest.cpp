#include "stoprequest.h"

#include "stopwhileopening.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <set>
#include <sqlite3.h>
#include <thread>

namespace StopRequest {

static std::atomic<int> stopSignal{0};
static std::mutex connectionsMutex;
static std::set<sqlite3 *> connections;
// Set once the run has told how it ends; a signal after that is ignored.
static bool settled = false;

static sigset_t stopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

// The signal's own action, in this thread alone: the process ends as the signal ends it.
[[noreturn]] static void raiseUnhandled(int signalNumber)
{
    std::signal(signalNumber, SIG_DFL);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    raise(signalNumber);
    std::_Exit(128 + signalNumber);
}

// The same signal again within this time asks for the same stop: GNU timeout sends its signal to
// the run and then to the run's process group, and a user presses a key twice. The clean stop
// takes less than this.
static const std::chrono::seconds sameRequest(1);

// A thread that waits for the signals, rather than a handler: it may take a mutex and call SQLite
// while the other threads go on. The stop is noted before any connection is interrupted, so that a
// statement that begins after the interrupt still finds it.
static void waitForStops()
{
    const sigset_t signals = stopSignals();
    int received = 0;
    std::chrono::steady_clock::time_point stopped;
    while (sigwait(&signals, &received) == 0) {
        {
            const std::lock_guard<std::mutex> lock(connectionsMutex);
            if (settled)
                continue;
            const auto now = std::chrono::steady_clock::now();
            if (stopSignal != 0) {
                if (received == stopSignal && now - stopped < sameRequest)
                    continue;
                raiseUnhandled(received);
            }
            stopped = now;
            stopSignal = received;
            for (sqlite3 *db : connections)
                sqlite3_interrupt(db);
        }
        StopWhileOpening::endIfOpening();
    }
}

void watch()
{
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(waitForStops).detach();
}

int signal()
{
    return stopSignal;
}

int settle()
{
    const std::lock_guard<std::mutex> lock(connectionsMutex);
    settled = true;
    return stopSignal;
}

void endBySignal()
{
    raiseUnhandled(stopSignal);
}

// A statement started while no other runs on the connection clears SQLite's interrupt, so a
// connection that comes after the stop is interrupted by its owner's own look at signal().
Interruptible::Interruptible(sqlite3 *db) : m_db(db)
{
    const std::lock_guard<std::mutex> lock(connectionsMutex);
    if (m_db)
        connections.insert(m_db);
}

Interruptible::~Interruptible()
{
    const std::lock_guard<std::mutex> lock(connectionsMutex);
    connections.erase(m_db);
}

}
