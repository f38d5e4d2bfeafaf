// Preloaded into dbupdate (LD_PRELOAD), it holds the opens of one database file at a moment that
// the test chooses: after the file's first open, every later open of it waits until the test lets
// it go on. The test can then take a lock between the run's first look at the file and the
// connections that follow it.
//   DBUPDATE_PAUSE_FILE   the name of the file whose later opens wait, as the run opens it
//   DBUPDATE_PAUSE_FLAG   a file created once an open waits; the open goes on once it is removed

#include "interpose.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

namespace {
std::atomic<int> openCount{0};

void waitIfPaused(const char *path)
{
    const char *file = getenv("DBUPDATE_PAUSE_FILE");
    const char *flag = getenv("DBUPDATE_PAUSE_FLAG");
    if (!file || !flag || strcmp(path, file) != 0 || openCount++ == 0)
        return;
    waitWhileFlagged(flag);
}

}

extern "C" {
int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    static const auto realOpen = real<int (*)(const char *, int, ...)>("open");
    waitIfPaused(path);
    return realOpen(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    static const auto realOpen = real<int (*)(const char *, int, ...)>("open64");
    waitIfPaused(path);
    return realOpen(path, flags, mode);
}
}
