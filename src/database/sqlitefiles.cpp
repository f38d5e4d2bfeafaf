#include "sqlitefiles.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace SqliteFiles {

// SQLite's file layer calls the kernel through a table of its own, which it lets a program
// change: the entries are the one place through which every open and read of SQLite's passes.
using OpenCall = int (*)(const char *, int, mode_t);
using PreadCall = ssize_t (*)(int, void *, size_t, off_t);
using ReadCall = ssize_t (*)(int, void *, size_t);

static OpenCall realOpen = nullptr;
static PreadCall realPread = nullptr;
static PreadCall realPread64 = nullptr;
static ReadCall realRead = nullptr;
static std::atomic<bool> readFailed{false};

// Opened without waiting, then looked at: a FIFO opens at once that way, and is closed again at
// once, which drops no lock, since SQLite locks only the database's own file and its -shm. A
// folder is what SQLite opens to sync it.
static int openFileOrFolder(const char *path, int flags, mode_t mode)
{
    const int fd = realOpen(path, flags | O_NONBLOCK, mode);
    if (fd < 0)
        return fd;
    struct stat status;
    if (fstat(fd, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        close(fd);
        errno = ENXIO;
        return -1;
    }
    if (!(flags & O_NONBLOCK))
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

static ssize_t noted(ssize_t result)
{
    if (result < 0 && errno != EINTR && errno != EAGAIN)
        readFailed = true;
    return result;
}

static ssize_t preadNoted(int fd, void *buffer, size_t count, off_t offset)
{
    return noted(realPread(fd, buffer, count, offset));
}

static ssize_t pread64Noted(int fd, void *buffer, size_t count, off_t offset)
{
    return noted(realPread64(fd, buffer, count, offset));
}

static ssize_t readNoted(int fd, void *buffer, size_t count)
{
    return noted(realRead(fd, buffer, count));
}

template <typename Call>
static void replace(sqlite3_vfs *vfs, const char *name, Call *real, Call wrapper)
{
    *real = reinterpret_cast<Call>(vfs->xGetSystemCall(vfs, name));
    if (*real)
        vfs->xSetSystemCall(vfs, name, reinterpret_cast<sqlite3_syscall_ptr>(wrapper));
}

void watch()
{
    sqlite3_vfs *const vfs = sqlite3_vfs_find("unix");
    if (!vfs || vfs->iVersion < 3)
        return;
    replace<OpenCall>(vfs, "open", &realOpen, openFileOrFolder);
    replace<PreadCall>(vfs, "pread", &realPread, preadNoted);
    replace<PreadCall>(vfs, "pread64", &realPread64, pread64Noted);
    replace<ReadCall>(vfs, "read", &realRead, readNoted);
}

bool aReadFailed()
{
    return readFailed;
}

}
