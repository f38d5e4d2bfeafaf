// Times what a run adds to make its exit status durable: once a database's journal is deleted, a
// sync of the folder, and after the run a sync of the log. Figures, not pass or fail.
// Usage: bench_foldersync [FOLDER [TIMES]]   (default a new folder under /var/tmp, 200 times)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

static double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

static double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int main(int argc, char *argv[])
{
    char made[] = "/var/tmp/dbupdate-sync.XXXXXX";
    const std::string folder = argc > 1 ? argv[1] : mkdtemp(made);
    const int times = argc > 2 ? std::atoi(argv[2]) : 200;
    const std::string journal = folder + "/bench.db-journal";
    const std::string log = folder + "/bench.log";
    std::vector<double> folderSyncs;
    std::vector<double> logSyncs;
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    for (int i = 0; i < times; ++i) {
        // A journal written and synced, then deleted, as a commit leaves it.
        const int fd = open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string page(4096, 'j');
        if (fd < 0 || write(fd, page.data(), page.size()) < 0 || fdatasync(fd) != 0)
            return 1;
        close(fd);
        unlink(journal.c_str());
        const auto before = Clock::now();
        const int dir = open(folder.c_str(), O_RDONLY);
        fsync(dir);
        close(dir);
        folderSyncs.push_back(milliseconds(Clock::now() - before));

        const std::string entry = "Debug: dbupdate finished with status 0 in 0.62 s\n";
        if (write(logFd, entry.data(), entry.size()) < 0)
            return 1;
        const auto logBefore = Clock::now();
        fdatasync(logFd);
        logSyncs.push_back(milliseconds(Clock::now() - logBefore));
    }
    close(logFd);
    unlink(log.c_str());
    if (argc <= 1)
        rmdir(folder.c_str());
    std::printf("folder sync after a journal's deletion: median %.3f ms of %d\n",
                median(folderSyncs), times);
    std::printf("log sync after an entry:                median %.3f ms of %d\n", median(logSyncs),
                times);
    return 0;
}
