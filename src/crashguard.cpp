/*
 * Arms process-wide signal handlers and an alarm around a stored report, then disarms them; the
 * shared state serves one guard at a time.
 */
#include "crashguard.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {
char report[1024];
size_t reportLength = 0;
int reportFd = 2;
const int guardedSignals[] = {SIGSEGV, SIGBUS, SIGALRM};

extern "C" void reportAndExit(int)
{
    ssize_t written = write(reportFd, report, reportLength);
    (void)written;
    // Unlike exit(), this is async-signal-safe and runs no exit handlers.
    _exit(1);
}

void setHandler(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int signal : guardedSignals)
        sigaction(signal, &action, nullptr);
}
}

CrashGuard::CrashGuard(const QByteArray &message, int fd, unsigned timeoutSeconds)
{
    // A 1500-byte message keeps its first 1024 bytes.
    reportLength = std::min(size_t(message.size()), sizeof report);
    memcpy(report, message.constData(), reportLength);
    reportFd = fd;
    setHandler(reportAndExit);
    alarm(timeoutSeconds);
}

CrashGuard::~CrashGuard()
{
    // Cancelled first, since under SIG_DFL a late SIGALRM would end the process.
    alarm(0);
    setHandler(SIG_DFL);
}
