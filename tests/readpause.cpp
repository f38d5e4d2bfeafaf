// Preloaded into dbupdate (LD_PRELOAD), it holds the damage checks in the middle of their read of
// one database file: a read of the file past a given offset, by any thread but the main one, waits
// until the test lets it go on. A check takes its read lock with a read of the file's first page
// alone, so the checks hold their locks and the run waits for their results, at a moment that the
// test chooses.
//   DBUPDATE_PAUSE_FILE       the file whose reads wait
//   DBUPDATE_PAUSE_READ_FROM  the offset from which a read waits: the file's page size
//   DBUPDATE_PAUSE_FLAG       a file created once a read waits; the reads go on once it is removed

#include "interpose.h"

#include <cstdlib>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool isPausedFile(int fd)
{
    const char *file = getenv("DBUPDATE_PAUSE_FILE");
    struct stat paused;
    struct stat opened;
    return file && stat(file, &paused) == 0 && fstat(fd, &opened) == 0
        && paused.st_dev == opened.st_dev && paused.st_ino == opened.st_ino;
}

bool onTheMainThread()
{
    return syscall(SYS_gettid) == getpid();
}

void waitIfPaused(int fd, off64_t offset)
{
    const char *flag = getenv("DBUPDATE_PAUSE_FLAG");
    const char *from = getenv("DBUPDATE_PAUSE_READ_FROM");
    if (!flag || !from || offset < strtol(from, nullptr, 10) || onTheMainThread()
        || !isPausedFile(fd))
        return;
    waitWhileFlagged(flag);
}

}

extern "C" {
ssize_t pread(int fd, void *buffer, size_t count, off_t offset)
{
    static const auto next = real<ssize_t (*)(int, void *, size_t, off_t)>("pread");
    waitIfPaused(fd, offset);
    return next(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void *buffer, size_t count, off64_t offset)
{
    static const auto next = real<ssize_t (*)(int, void *, size_t, off64_t)>("pread64");
    waitIfPaused(fd, offset);
    return next(fd, buffer, count, offset);
}
}
