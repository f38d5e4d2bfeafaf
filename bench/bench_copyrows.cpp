// Prints how long the row copy of a large lookup table takes beside a plain INSERT INTO ... SELECT
// of the same rows, how long the copy row by row takes when a row near the end is refused, and
// how much memory the copies hold.
// Usage: bench_copyrows [ROWS]   (default 1000000)

#include "reporter.h"
#include "updatebase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace {
class BenchUpdater : public UpdateBase
{
public:
    explicit BenchUpdater(DatabaseTurn &turn) : UpdateBase(turn, nullptr) { }
    bool update() override { return true; }
    using UpdateBase::copyRows;
    using UpdateBase::exec;
};

long peakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// In one transaction, as a rebuild runs it. Milliseconds.
double timed(BenchUpdater &updater, const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    updater.exec("begin", "bench", __LINE__);
    work();
    updater.exec("commit", "bench", __LINE__);
    return timer.nsecsElapsed() / 1e6;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void createLookupTable(BenchUpdater &updater, const QString &name)
{
    updater.exec("create table " + name + "(id integer primary key, abbr text, name text)", "bench",
                 __LINE__);
}
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QString(argv[1]).toInt() : 1000000;
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());

    Reporter silent;
    DatabaseTurn turn("bench.db", false, 5, nullptr, silent);
    BenchUpdater updater(turn);
    createLookupTable(updater, "source");
    // As a user table whose names must be unique regardless of letter case: one row near the end
    // repeats the first row's abbreviation.
    for (const QString &table : {"refusing", "refusingPlain"})
        updater.exec("create table " + table
                         + "(id integer primary key, abbr text unique collate nocase, name text)",
                     "bench", __LINE__);
    const int refusedId = rows > 10 ? rows - 10 : 1;
    updater.exec(QString("with recursive n(i) as (select 1 union all select i + 1 from n where i < "
                         "%1) insert into source select i, case i when %2 then 'a1' else 'A' || i "
                         "end, 'lookup entry number ' || i || ' with a longer name' from n")
                     .arg(rows)
                     .arg(refusedId),
                 "bench", __LINE__);
    const long peakBefore = peakResidentKilobytes();

    // Every copy below finds the source's pages in the cache, and the refused copies write to
    // new pages at the end of the file, as a rebuild's do.
    updater.exec("select sum(length(name)) from source", "bench", __LINE__);
    // What the refused copy at once costs before the copy row by row starts.
    const double refusedAtOnce = timed(updater, [&] {
        updater.exec("savepoint refused", "bench", __LINE__);
        updater.exec("insert into refusingPlain select * from source", "bench", __LINE__);
        updater.exec("rollback to refused", "bench", __LINE__);
        updater.exec("release refused", "bench", __LINE__);
    });
    bool refused = false;
    const double rowByRow = timed(updater, [&] {
        refused = !updater.copyRows("refusing", "source", QSqlRecord(), QStringList());
    });
    // Three rounds, the plain copy first in each, and the middle time of each kind: every copy
    // writes a new table at the end of the file.
    std::vector<double> plainTimes;
    std::vector<double> copyTimes;
    bool copied = true;
    for (int round = 0; round < 3; ++round) {
        const QString plainTable = QString("plain%1").arg(round);
        const QString copyTable = QString("target%1").arg(round);
        createLookupTable(updater, plainTable);
        createLookupTable(updater, copyTable);
        plainTimes.push_back(timed(updater, [&] {
            updater.exec("insert into " + plainTable + " select * from source", "bench", __LINE__);
        }));
        copyTimes.push_back(timed(updater, [&] {
            copied = updater.copyRows(copyTable, "source", QSqlRecord(), QStringList()) && copied;
        }));
    }
    const double plain = median(plainTimes);
    const double copy = median(copyTimes);
    const int rowsBeforeRefused = refusedId - 1;

    std::printf("rows:                          %d\n", rows);
    std::printf("copyRows (median of 3):        %.0f ms (%.2f us a row, %s)\n", copy,
                1000 * copy / rows, copied ? "ok" : "FAILED");
    std::printf("plain INSERT INTO ... SELECT:  %.0f ms (%.2f us a row)\n", plain,
                1000 * plain / rows);
    std::printf("ratio:                         %.2f\n", copy / plain);
    std::printf("row %d refused:          %.0f ms in all (%s), of which the refused copy at "
                "once %.0f ms\n",
                refusedId, rowByRow, refused ? "refused as expected" : "NOT REFUSED",
                refusedAtOnce);
    std::printf("row by row:                    %.2f us a row\n",
                1000 * (rowByRow - refusedAtOnce) / rowsBeforeRefused);
    std::printf("peak memory before the copies: %ld kB\n", peakBefore);
    std::printf("peak memory after the copies:  %ld kB (+%ld kB)\n", peakResidentKilobytes(),
                peakResidentKilobytes() - peakBefore);
    return copied && refused ? 0 : 1;
}
