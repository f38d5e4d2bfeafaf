#include "readahead.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>
#include <vector>

void readAhead(const QString &fileName)
{
    const int fd = open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // A small buffer: the pages stay in the system's cache, not in the process.
    std::vector<char> buffer(1 << 20);
    while (read(fd, buffer.data(), buffer.size()) > 0) { }
    close(fd);
}
