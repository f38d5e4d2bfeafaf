#include "readahead.h"

#include "progressline.h"
#include "stoprequest.h"

#include <QFile>

#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The pages of the file that the system's cache does not hold, one flag a page; all of them when
// that cannot be told.
static std::vector<bool> pagesToRead(int fd, size_t size, size_t pageSize)
{
    const size_t pages = (size + pageSize - 1) / pageSize;
    std::vector<bool> missing(pages, true);
    void *map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return missing;
    std::vector<unsigned char> resident(pages);
    if (mincore(map, size, resident.data()) == 0) {
        for (size_t i = 0; i < pages; ++i)
            missing[i] = !(resident[i] & 1);
    }
    munmap(map, size);
    return missing;
}

// This is the one place where the tool's own code opens a database file: everything else that
// opens a database, its journal, its -wal or its -shm is SQLite. Closing any descriptor of a file
// drops every POSIX lock that the process holds on it, SQLite's included, and another program
// could then write the file inside the run's transaction. So a file gets one descriptor, which is
// never closed: the process ends with it, when its locks end anyway. Since that descriptor keeps
// the file, its device and inode name it for as long as the process runs.
static int descriptorKeptOpen(const QString &fileName)
{
    static std::mutex mutex;
    static std::map<std::pair<dev_t, ino_t>, int> descriptors;
    const QByteArray path = QFile::encodeName(fileName);
    struct stat status;
    const std::lock_guard<std::mutex> lock(mutex);
    if (stat(path.constData(), &status) == 0) {
        const auto known = descriptors.find({status.st_dev, status.st_ino});
        if (known != descriptors.end())
            return known->second;
    }
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && fstat(fd, &status) == 0)
        descriptors.emplace(std::make_pair(status.st_dev, status.st_ino), fd);
    return fd;
}

// Plain reads in order, of what is not cached yet: the kernel's read-ahead then runs at full size,
// where an advice to read the file ahead is only a hint that it may cut short, and a file that is
// cached already costs next to nothing. A small buffer: the pages stay in the system's cache, not
// in the process.
void readAhead(const QString &fileName, const std::atomic<bool> &ended)
{
    const int fd = descriptorKeptOpen(fileName);
    if (fd < 0)
        return;
    struct stat status;
    if (fstat(fd, &status) == 0 && status.st_size > 0) {
        const size_t pageSize = size_t(sysconf(_SC_PAGESIZE));
        const std::vector<bool> missing = pagesToRead(fd, size_t(status.st_size), pageSize);
        std::vector<char> buffer(1 << 20);
        const size_t pagesPerRead = buffer.size() / pageSize;
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        for (size_t first = 0; first < missing.size(); ++first) {
            if (StopRequest::signal() != 0 || ended)
                break;
            ProgressLine::checkRead(fileName, qint64(first * pageSize), status.st_size);
            if (!missing[first])
                continue;
            size_t end = first + 1;
            while (end < missing.size() && missing[end] && end - first < pagesPerRead)
                ++end;
            if (pread(fd, buffer.data(), (end - first) * pageSize, off_t(first * pageSize)) <= 0)
                break;
            first = end - 1;
        }
        ProgressLine::checkRead(fileName, status.st_size, status.st_size);
    }
}
