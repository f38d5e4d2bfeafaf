#ifndef CRASHGUARD_H
#define CRASHGUARD_H

#include <QByteArray>

#include <csignal>

// Turns a crash or a hang of the code run while it lives into a clear failure: the report is
// written to the given file descriptor and the process ends with status 1. Qt's translation
// loader trusts the lengths inside a file, so a damaged file can crash it, overflow its stack or
// make it loop. The report is formatted beforehand: the signal handler only writes it and exits.
// When the guard ends, the signals are handled and masked as before it.
class CrashGuard
{
public:
    CrashGuard(const QByteArray &report, int fd, unsigned timeoutSeconds);
    ~CrashGuard();

    CrashGuard(const CrashGuard &) = delete;
    CrashGuard &operator=(const CrashGuard &) = delete;

private:
    static constexpr int guardedSignalCount = 6;
    struct sigaction m_previousActions[guardedSignalCount];
    sigset_t m_previousMask;
    stack_t m_previousStack;
};

#endif
