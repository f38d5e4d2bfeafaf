#include "stoprequest.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <set>
#include <sqlite3.h>
#include <thread>

namespace StopRequest {

static std::atomic<int> stopSignal{0};
static std::mutex connectionsMutex;
static std::set<sqlite3 *> connections;
static std::set<sqlite3 *> repeatedConnections;
// Set once the run has told how it ends; a signal after that is ignored.
static bool settled = false;

// The signals that stop a run, but those that the process was started with ignored: a shell runs
// a command in the background, and nohup runs one, with SIGINT or SIGHUP ignored, and expects
// them to stay so.
static sigset_t stopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action;
        if (sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler != SIG_IGN)
            sigaddset(&signals, signalNumber);
    }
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

// With the mutex held.
static void interruptRepeated()
{
    for (sqlite3 *db : repeatedConnections)
        sqlite3_interrupt(db);
}

// Once a stop is noted, the connections whose statement may be about to begin are interrupted
// every few milliseconds; meanwhile a further signal is still taken.
static int nextSignal(const sigset_t &signals)
{
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(connectionsMutex);
            if (stopSignal == 0 || repeatedConnections.empty())
                break;
            interruptRepeated();
        }
        const timespec pause{0, 2 * 1000 * 1000};
        const int received = sigtimedwait(&signals, nullptr, &pause);
        if (received > 0)
            return received;
        if (errno != EAGAIN && errno != EINTR)
            return -1;
    }
    int received = 0;
    return sigwait(&signals, &received) == 0 ? received : -1;
}

// A thread that waits for the signals, rather than a handler: it may take a mutex and call SQLite
// while the other threads go on. The stop is noted before any connection is interrupted, so that a
// statement that begins after the interrupt still finds it.
static void waitForStops(sigset_t signals)
{
    std::chrono::steady_clock::time_point stopped;
    for (int received = nextSignal(signals); received > 0; received = nextSignal(signals)) {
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
        interruptRepeated();
    }
}

void watch()
{
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    if (!sigisemptyset(&signals))
        std::thread(waitForStops, signals).detach();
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
// connection interrupted once that comes after the stop is interrupted by its owner's own look
// at signal().
Interruptible::Interruptible(sqlite3 *db, Interrupts interrupts) : m_db(db)
{
    const std::lock_guard<std::mutex> lock(connectionsMutex);
    if (!m_db)
        return;
    if (interrupts == Interrupts::Once)
        connections.insert(m_db);
    else
        repeatedConnections.insert(m_db);
}

Interruptible::~Interruptible()
{
    const std::lock_guard<std::mutex> lock(connectionsMutex);
    connections.erase(m_db);
    repeatedConnections.erase(m_db);
}

}
