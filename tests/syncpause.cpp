// Preloaded into dbupdate (LD_PRELOAD), it holds the syncs of one file until the test lets them go
// on: a run whose commit waits for its journal to reach the disk, at a moment the test chooses.
//   DBUPDATE_PAUSE_FILE  the file whose syncs wait, by its full name as the run opens it
//   DBUPDATE_PAUSE_FLAG  a file created once a sync waits; the syncs go on once it is removed

#include "interpose.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void waitIfPaused(int fd)
{
    const char *flag = getenv("DBUPDATE_PAUSE_FLAG");
    if (flag && isPausedByName(fd))
        waitWhileFlagged(flag);
}

}

extern "C" {
int fsync(int fd)
{
    static const auto next = real<int (*)(int)>("fsync");
    waitIfPaused(fd);
    return next(fd);
}

int fdatasync(int fd)
{
    static const auto next = real<int (*)(int)>("fdatasync");
    waitIfPaused(fd);
    return next(fd);
}
}
