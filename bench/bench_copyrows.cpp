// Prints how long a row copy of a large lookup table takes and how much memory it holds.
// Usage: bench_copyrows [ROWS]   (default 1000000)

#include "updatebase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdio>
#include <sys/resource.h>

namespace {
class BenchUpdater : public UpdateBase
{
public:
    BenchUpdater() : UpdateBase("bench.db", nullptr) { }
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
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QString(argv[1]).toInt() : 1000000;
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());

    BenchUpdater updater;
    updater.exec("create table source(id integer primary key, abbr text, name text)", "bench", 0);
    updater.exec("create table target(id integer primary key, abbr text, name text)", "bench", 0);
    updater.exec("begin", "bench", 0);
    QSqlQuery insert;
    insert.prepare("insert into source values(?, ?, ?)");
    for (int i = 1; i <= rows; ++i) {
        insert.addBindValue(i);
        insert.addBindValue(QString("A%1").arg(i));
        insert.addBindValue(QString("lookup entry number %1 with a longer name").arg(i));
        insert.exec();
    }
    updater.exec("commit", "bench", 0);
    const long peakBefore = peakResidentKilobytes();

    QElapsedTimer timer;
    timer.start();
    // In one transaction, as a rebuild runs it.
    updater.exec("begin", "bench", 0);
    const bool copied = updater.copyRows("target", "source", QSqlRecord(), QStringList());
    updater.exec("commit", "bench", 0);
    const qint64 elapsed = timer.elapsed();

    std::printf("rows copied:            %d (%s)\n", rows, copied ? "ok" : "FAILED");
    std::printf("copy time:              %lld ms (%.1f us a row)\n", elapsed,
                rows ? 1000.0 * elapsed / rows : 0.0);
    std::printf("peak memory before:     %ld kB\n", peakBefore);
    std::printf("peak memory after copy: %ld kB (+%ld kB)\n", peakResidentKilobytes(),
                peakResidentKilobytes() - peakBefore);
    return copied ? 0 : 1;
}
