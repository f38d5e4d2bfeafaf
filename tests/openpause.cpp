// Preloaded into dbupdate (LD_PRELOAD), it holds the opens of one database file at a moment that
// the test chooses: after the file's first open, every later open of it waits until the test lets
// it go on. The test can then take a lock between the run's first look at the file and the
// connections that follow it.
//   DBUPDATE_PAUSE_FILE   the name of the file whose later opens wait, as the run opens it
//   DBUPDATE_PAUSE_FLAG   a file created once an open waits; the open goes on once it is removed
//   DBUPDATE_PAUSE_AFTER  how many opens go on before the first that waits (default 1)
//   DBUPDATE_COUNT_FILE   the name of a file whose opens are counted, as the run opens it
//   DBUPDATE_COUNT_TO     a file that holds the number of its opens so far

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
#include <string>

namespace {
std::atomic<int> openCount{0};

std::atomic<int> countedOpens{0};

void countIfCounted(const char *path)
{
    const char *file = getenv("DBUPDATE_COUNT_FILE");
    const char *countFile = getenv("DBUPDATE_COUNT_TO");
    if (!file || !countFile || strcmp(path, file) != 0)
        return;
    static const auto realOpen = real<int (*)(const char *, int, ...)>("open");
    const int fd = realOpen(countFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string text = std::to_string(++countedOpens);
    if (fd >= 0 && write(fd, text.data(), text.size()) >= 0)
        close(fd);
}

void waitIfPaused(const char *path)
{
    countIfCounted(path);
    const char *file = getenv("DBUPDATE_PAUSE_FILE");
    const char *flag = getenv("DBUPDATE_PAUSE_FLAG");
    const char *after = getenv("DBUPDATE_PAUSE_AFTER");
    if (!file || !flag || strcmp(path, file) != 0 || openCount++ < (after ? atoi(after) : 1))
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
