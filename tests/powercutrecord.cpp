// Preloaded into dbupdate (LD_PRELOAD), it records every change that the process makes to the
// files of its working folder, in order, into the file that DBUPDATE_RECORD names (outside that
// folder): each file created, written, truncated, synced or removed, and each sync of the folder.
// A power cut can lose whatever came after a file's or the folder's last sync; the record is what
// a test needs to build every state that such a cut may leave.
// Each record: its kind (one byte), the file's name in the folder (a 4-byte length and the
// bytes), an 8-byte offset or size, an 8-byte length, and for a write the bytes written.

#include "interpose.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::mutex recordMutex;
int recordFd = -2;
std::string folder;

void writeAll(const void *data, size_t length)
{
    static const auto realWrite = real<ssize_t (*)(int, const void *, size_t)>("write");
    const char *bytes = static_cast<const char *>(data);
    while (length > 0) {
        const ssize_t written = realWrite(recordFd, bytes, length);
        if (written <= 0)
            abort();
        bytes += written;
        length -= size_t(written);
    }
}

bool recording()
{
    if (recordFd == -2) {
        const char *path = getenv("DBUPDATE_RECORD");
        static const auto realOpen = real<int (*)(const char *, int, ...)>("open");
        recordFd = path ? realOpen(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd))
            folder = std::string(cwd) + '/';
    }
    return recordFd >= 0;
}

// The name in the folder that a path gives, empty when it lies elsewhere; "." for the folder.
std::string nameInFolder(const char *path)
{
    std::string full = path[0] == '/' ? std::string(path) : folder + path;
    if (full + '/' == folder || full == folder + ".")
        return ".";
    if (full.compare(0, folder.size(), folder) != 0)
        return std::string();
    full.erase(0, folder.size());
    return full.find('/') == std::string::npos ? full : std::string();
}

std::string nameOf(int fd)
{
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return std::string();
    path[length] = '\0';
    return nameInFolder(path);
}

void record(char kind, const std::string &name, uint64_t offset, const void *data, uint64_t length)
{
    if (name.empty())
        return;
    std::lock_guard<std::mutex> lock(recordMutex);
    const uint32_t nameLength = uint32_t(name.size());
    writeAll(&kind, 1);
    writeAll(&nameLength, sizeof nameLength);
    writeAll(name.data(), nameLength);
    writeAll(&offset, sizeof offset);
    writeAll(&length, sizeof length);
    if (data)
        writeAll(data, length);
}

bool exists(const char *path)
{
    struct stat status;
    return lstat(path, &status) == 0;
}

// The path that an open relative to a folder's descriptor names, as the log's is opened.
std::string pathAt(int folderFd, const char *path)
{
    if (path[0] == '/' || folderFd == AT_FDCWD)
        return path;
    char link[64];
    char folderPath[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", folderFd);
    const ssize_t length = readlink(link, folderPath, sizeof folderPath - 1);
    if (length <= 0)
        return path;
    folderPath[length] = '\0';
    return std::string(folderPath) + '/' + path;
}

template <typename Open> int recordedOpen(Open open, const char *path, int flags, mode_t mode)
{
    if (!recording())
        return open(path, flags, mode);
    const bool created = (flags & O_CREAT) && !exists(path);
    const int fd = open(path, flags, mode);
    if (fd >= 0 && created)
        record('c', nameInFolder(path), 0, nullptr, 0);
    return fd;
}

// The write has happened; the file's position now stands at its end.
void recordWrite(int fd, const void *buffer, ssize_t written, int64_t offset)
{
    if (written > 0 && recording())
        record('w', nameOf(fd), uint64_t(offset), buffer, uint64_t(written));
}

void recordSync(int fd, int result)
{
    if (result != 0 || !recording())
        return;
    const std::string name = nameOf(fd);
    if (name == ".")
        record('d', ".", 0, nullptr, 0);
    else
        record('s', name, 0, nullptr, 0);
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
    return recordedOpen(realOpen, path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    static const auto realOpen = real<int (*)(const char *, int, ...)>("open64");
    return recordedOpen(realOpen, path, flags, mode);
}

int openat(int folderFd, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    static const auto realOpenAt = real<int (*)(int, const char *, int, ...)>("openat");
    return recordedOpen(
        [&](const char *, int openFlags, mode_t openMode) {
            return realOpenAt(folderFd, path, openFlags, openMode);
        },
        pathAt(folderFd, path).c_str(), flags, mode);
}

ssize_t write(int fd, const void *buffer, size_t count)
{
    static const auto realWrite = real<ssize_t (*)(int, const void *, size_t)>("write");
    const ssize_t written = realWrite(fd, buffer, count);
    if (written > 0)
        recordWrite(fd, buffer, written, int64_t(lseek(fd, 0, SEEK_CUR)) - written);
    return written;
}

ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    static const auto realPwrite = real<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    const ssize_t written = realPwrite(fd, buffer, count, offset);
    recordWrite(fd, buffer, written, offset);
    return written;
}

ssize_t pwrite64(int fd, const void *buffer, size_t count, off64_t offset)
{
    static const auto realPwrite
        = real<ssize_t (*)(int, const void *, size_t, off64_t)>("pwrite64");
    const ssize_t written = realPwrite(fd, buffer, count, offset);
    recordWrite(fd, buffer, written, offset);
    return written;
}

int ftruncate(int fd, off_t length)
{
    static const auto realTruncate = real<int (*)(int, off_t)>("ftruncate");
    const int result = realTruncate(fd, length);
    if (result == 0 && recording())
        record('t', nameOf(fd), uint64_t(length), nullptr, 0);
    return result;
}

int ftruncate64(int fd, off64_t length)
{
    static const auto realTruncate = real<int (*)(int, off64_t)>("ftruncate64");
    const int result = realTruncate(fd, length);
    if (result == 0 && recording())
        record('t', nameOf(fd), uint64_t(length), nullptr, 0);
    return result;
}

int fsync(int fd)
{
    static const auto realSync = real<int (*)(int)>("fsync");
    const int result = realSync(fd);
    recordSync(fd, result);
    return result;
}

int fdatasync(int fd)
{
    static const auto realSync = real<int (*)(int)>("fdatasync");
    const int result = realSync(fd);
    recordSync(fd, result);
    return result;
}

int unlink(const char *path)
{
    static const auto realUnlink = real<int (*)(const char *)>("unlink");
    const std::string name = recording() ? nameInFolder(path) : std::string();
    const int result = realUnlink(path);
    if (result == 0)
        record('u', name, 0, nullptr, 0);
    return result;
}
}
