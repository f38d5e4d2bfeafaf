#include "crashguard.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace {
char report[1024];
size_t reportLength = 0;
int reportFd = 2;
const int guardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM};
// The handler runs on a stack of its own, so that it also runs when the guarded code has used up
// the process's stack.
alignas(16) char alternateStack[64 * 1024];

extern "C" void reportAndExit(int)
{
    ssize_t written = write(reportFd, report, reportLength);
    (void)written;
    // The report, the log's last entry, must outlive a power cut too.
    fdatasync(reportFd);
    _exit(1);
}
}

static_assert(sizeof guardedSignals / sizeof *guardedSignals == 6, "one saved action a signal");

CrashGuard::CrashGuard(const QByteArray &message, int fd, unsigned timeoutSeconds)
{
    reportLength = std::min(size_t(message.size()), sizeof report);
    memcpy(report, message.constData(), reportLength);
    reportFd = fd;

    stack_t stack = {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, &m_previousStack);
    struct sigaction action = {};
    action.sa_handler = reportAndExit;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigset_t guarded;
    sigemptyset(&guarded);
    for (int i = 0; i < guardedSignalCount; ++i) {
        sigaction(guardedSignals[i], &action, &m_previousActions[i]);
        sigaddset(&guarded, guardedSignals[i]);
    }
    // A parent may start the process with some of them blocked; a blocked alarm never comes.
    sigprocmask(SIG_UNBLOCK, &guarded, &m_previousMask);
    alarm(timeoutSeconds);
}

CrashGuard::~CrashGuard()
{
    alarm(0);
    sigprocmask(SIG_SETMASK, &m_previousMask, nullptr);
    for (int i = 0; i < guardedSignalCount; ++i)
        sigaction(guardedSignals[i], &m_previousActions[i], nullptr);
    sigaltstack(&m_previousStack, nullptr);
}
