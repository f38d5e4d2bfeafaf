#ifndef INTERPOSE_H
#define INTERPOSE_H

// What the test's preloaded libraries share: the next definition of a call they stand in for,
// the mode argument of an open, and the wait for the test to let a held call go on.

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

template <typename Function> Function real(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// open() reads its third argument only where it creates a file.
inline mode_t modeOf(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(arguments, int)) : 0;
}

// The first call that waits creates the flag file, to tell the test; every call waits until the
// test removes it.
inline void waitWhileFlagged(const char *flag)
{
    const int savedErrno = errno;
    static std::atomic<bool> flagged{false};
    if (!flagged.exchange(true))
        close(creat(flag, 0644));
    while (access(flag, F_OK) == 0)
        usleep(1000);
    errno = savedErrno;
}

// Whether the descriptor is open on the file that DBUPDATE_PAUSE_FILE names, by its full name as
// the run opened it.
inline bool isPausedByName(int fd)
{
    const char *file = getenv("DBUPDATE_PAUSE_FILE");
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (!file || length <= 0)
        return false;
    path[length] = '\0';
    return strcmp(path, file) == 0;
}

#endif
