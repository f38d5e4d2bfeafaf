// Preloaded into dbupdate (LD_PRELOAD), it holds the read-ahead of one database file part way, at
// moments that the test chooses: every page counts as not cached, so that the read-ahead reads the
// whole file, and each of its reads at or past an offset waits until the test lets it go on. SQLite
// reads a page at a time, 64 KiB at the most; only the read-ahead reads more at once.
//   DBUPDATE_PAUSE_FILE    the name of the file whose read-ahead waits, as the run opens it
//   DBUPDATE_PAUSE_OFFSET  the offset from which the read-ahead waits
//   DBUPDATE_PAUSE_FLAG    a file created as a read begins to wait; the read goes on once it is
//                          removed, and the next one creates it again

#include "interpose.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
const size_t largestPage = 65536;

void waitIfPaused(int fd, size_t count, off64_t offset)
{
    const char *from = getenv("DBUPDATE_PAUSE_OFFSET");
    const char *flag = getenv("DBUPDATE_PAUSE_FLAG");
    if (!from || !flag || count <= largestPage || offset < strtoll(from, nullptr, 10)
        || !isPausedByName(fd))
        return;
    const int savedErrno = errno;
    close(creat(flag, 0644));
    while (access(flag, F_OK) == 0)
        usleep(1000);
    errno = savedErrno;
}
}

extern "C" {
int mincore(void *address, size_t length, unsigned char *resident)
{
    static const auto next = real<int (*)(void *, size_t, unsigned char *)>("mincore");
    const int result = next(address, length, resident);
    if (result == 0) {
        const size_t pageSize = size_t(sysconf(_SC_PAGESIZE));
        memset(resident, 0, (length + pageSize - 1) / pageSize);
    }
    return result;
}

ssize_t pread(int fd, void *buffer, size_t count, off_t offset)
{
    static const auto next = real<ssize_t (*)(int, void *, size_t, off_t)>("pread");
    waitIfPaused(fd, count, offset);
    return next(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void *buffer, size_t count, off64_t offset)
{
    static const auto next = real<ssize_t (*)(int, void *, size_t, off64_t)>("pread64");
    waitIfPaused(fd, count, offset);
    return next(fd, buffer, count, offset);
}
}
