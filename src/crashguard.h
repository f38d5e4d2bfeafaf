#ifndef CRASHGUARD_H
#define CRASHGUARD_H

#include <QByteArray>

// Turns a crash or a hang of the code run while it lives into a clear failure: the report is
// written to the given file descriptor and the process ends with status 1. Qt's translation
// loader trusts the lengths inside a file, so a damaged file can crash it or make it loop.
// The report is formatted beforehand: the signal handler only writes it and exits.
class CrashGuard
{
public:
    CrashGuard(const QByteArray &report, int fd, unsigned timeoutSeconds);
    ~CrashGuard();

    CrashGuard(const CrashGuard &) = delete;
    CrashGuard &operator=(const CrashGuard &) = delete;
};

#endif
