#include "standardstreams.h"

#include <cerrno>
#include <fcntl.h>

// open() returns the lowest free number, so the closed ones are taken in turn from 0 up.
bool openClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            return false;
    }
    return true;
}
