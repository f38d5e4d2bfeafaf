// Preloaded into dbupdate (LD_PRELOAD), it makes writes to the database files and their journals
// fail, the way a failing disk or a full one does. Only calls on files whose names end in ".db"
// or ".db-journal" count; they are numbered from 1 in the order the process makes them.
//   DBUPDATE_FAULT_AT       the number of the call that fails; none when unset
//   DBUPDATE_FAULT_ERRNO    the error it fails with (default EIO)
//   DBUPDATE_FAULT_PERSIST  when 1, every later call fails as well: a failing disk; when 2, every
//                           later write past the end of its file: a full disk, where a page can
//                           still be overwritten in place
//   DBUPDATE_FAULT_LAST     the number of the last call that may fail: a fault that passes
//   DBUPDATE_FAULT_COUNT    a file that receives the number of calls made, at exit
//   DBUPDATE_FAULT_READ_FROM  an offset: every read of a ".db" file at or past it fails with EIO,
//                           a disk whose later sectors cannot be read; reads are not counted
//   DBUPDATE_FAULT_READ_STICKY  when 1, every later read of the bytes that the failed read asked
//                           for fails as well: a sector that can never be read
//   DBUPDATE_FAULT_READ_AT  the number of the read of a ".db" file that fails with EIO, counted
//                           from 1 apart from the other calls: a sector that cannot be read once
//   DBUPDATE_FAULT_SIGNAL_AFTER  a text: once the process has written it to a file, it sends itself
//                           a signal and lets it arrive, as one from outside would
//   DBUPDATE_FAULT_SIGNAL   that signal's number (default SIGTERM)
//   DBUPDATE_FAULT_OPEN     the end of a file's name: every open of a file whose name ends so fails
//                           with DBUPDATE_FAULT_ERRNO, a file that cannot be created or opened

#include "interpose.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
long callCount = 0;
std::atomic<long> readCount{0};

long settingOf(const char *name, long fallback)
{
    const char *value = getenv(name);
    return value ? strtol(value, nullptr, 10) : fallback;
}

// Whether the file that fd is open on has a name that ends in the suffix.
bool pathEndsWith(int fd, const char *suffix)
{
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return false;
    path[length] = '\0';
    const size_t n = strlen(suffix);
    return size_t(length) >= n && strcmp(path + length - n, suffix) == 0;
}

bool isDatabaseFile(int fd)
{
    return pathEndsWith(fd, ".db") || pathEndsWith(fd, ".db-journal");
}

// Whether a write of count bytes at offset makes the file longer.
bool growsTheFile(int fd, off64_t offset, size_t count)
{
    struct stat status;
    return fstat(fd, &status) != 0 || offset + off64_t(count) > status.st_size;
}

bool readFails(int fd, off64_t offset, size_t count)
{
    if (!pathEndsWith(fd, ".db"))
        return false;
    const long from = settingOf("DBUPDATE_FAULT_READ_FROM", -1);
    const long at = settingOf("DBUPDATE_FAULT_READ_AT", 0);
    static std::atomic<off64_t> badFrom{-1};
    static std::atomic<off64_t> badTo{-1};
    const bool sticky = settingOf("DBUPDATE_FAULT_READ_STICKY", 0) == 1 && badFrom >= 0
        && offset < badTo && offset + off64_t(count) > badFrom;
    const bool nth = at > 0 && ++readCount == at;
    if (nth) {
        badFrom = offset;
        badTo = offset + off64_t(count);
    }
    const bool fails = (from >= 0 && offset + off64_t(count) > from) || nth || sticky;
    if (fails)
        errno = EIO;
    return fails;
}

// The signal is taken by the process's own watcher thread, which may need a moment.
void signalAfter(const void *buffer, size_t count)
{
    static std::atomic<bool> sent{false};
    const char *text = getenv("DBUPDATE_FAULT_SIGNAL_AFTER");
    if (!text || sent || !memmem(buffer, count, text, strlen(text)) || sent.exchange(true))
        return;
    kill(getpid(), int(settingOf("DBUPDATE_FAULT_SIGNAL", SIGTERM)));
    usleep(200000);
}

// Counts a call on fd and tells whether it is to fail; sets errno when it is. grows tells whether
// the call would make the file longer: a full disk still lets a file be synced or overwritten.
bool injectFault(int fd, bool grows = true)
{
    if (!isDatabaseFile(fd))
        return false;
    const long number = ++callCount;
    const long faultAt = settingOf("DBUPDATE_FAULT_AT", 0);
    const long persist = settingOf("DBUPDATE_FAULT_PERSIST", 0);
    const long last = settingOf("DBUPDATE_FAULT_LAST", 0);
    const bool fails = faultAt > 0 && (last == 0 || number <= last)
        && (number == faultAt || (number > faultAt && (persist == 1 || (persist == 2 && grows))));
    if (fails)
        errno = int(settingOf("DBUPDATE_FAULT_ERRNO", EIO));
    return fails;
}

bool openFails(const char *path)
{
    const char *suffix = getenv("DBUPDATE_FAULT_OPEN");
    const size_t length = strlen(path);
    const bool fails
        = suffix && length >= strlen(suffix) && strcmp(path + length - strlen(suffix), suffix) == 0;
    if (fails)
        errno = int(settingOf("DBUPDATE_FAULT_ERRNO", EIO));
    return fails;
}

__attribute__((destructor)) void reportCount()
{
    if (const char *file = getenv("DBUPDATE_FAULT_COUNT")) {
        if (FILE *out = fopen(file, "w")) {
            fprintf(out, "%ld\n", callCount);
            fclose(out);
        }
    }
}
}

extern "C" {
int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    static const auto next = real<int (*)(const char *, int, ...)>("open");
    return openFails(path) ? -1 : next(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    static const auto next = real<int (*)(const char *, int, ...)>("open64");
    return openFails(path) ? -1 : next(path, flags, mode);
}

ssize_t write(int fd, const void *buffer, size_t count)
{
    static auto next = real<ssize_t (*)(int, const void *, size_t)>("write");
    if (injectFault(fd, growsTheFile(fd, lseek64(fd, 0, SEEK_CUR), count)))
        return -1;
    const ssize_t written = next(fd, buffer, count);
    signalAfter(buffer, count);
    return written;
}

ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    static auto next = real<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    return injectFault(fd, growsTheFile(fd, offset, count)) ? -1 : next(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void *buffer, size_t count, off64_t offset)
{
    static auto next = real<ssize_t (*)(int, const void *, size_t, off64_t)>("pwrite64");
    return injectFault(fd, growsTheFile(fd, offset, count)) ? -1 : next(fd, buffer, count, offset);
}

ssize_t pread(int fd, void *buffer, size_t count, off_t offset)
{
    static auto next = real<ssize_t (*)(int, void *, size_t, off_t)>("pread");
    return readFails(fd, offset, count) ? -1 : next(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void *buffer, size_t count, off64_t offset)
{
    static auto next = real<ssize_t (*)(int, void *, size_t, off64_t)>("pread64");
    return readFails(fd, offset, count) ? -1 : next(fd, buffer, count, offset);
}

int fsync(int fd)
{
    static auto next = real<int (*)(int)>("fsync");
    return injectFault(fd, false) ? -1 : next(fd);
}

int fdatasync(int fd)
{
    static auto next = real<int (*)(int)>("fdatasync");
    return injectFault(fd, false) ? -1 : next(fd);
}

int ftruncate(int fd, off_t length)
{
    static auto next = real<int (*)(int, off_t)>("ftruncate");
    return injectFault(fd, growsTheFile(fd, length, 0)) ? -1 : next(fd, length);
}

int ftruncate64(int fd, off64_t length)
{
    static auto next = real<int (*)(int, off64_t)>("ftruncate64");
    return injectFault(fd, growsTheFile(fd, length, 0)) ? -1 : next(fd, length);
}
}
