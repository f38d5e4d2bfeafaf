#include "testsupport.h"

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

class StopTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signalStopsTheRunAndLeavesTheDatabaseAsItWas_data();
    void signalStopsTheRunAndLeavesTheDatabaseAsItWas();
    void stopEndsTheWaitForAnotherProgramsLock_data();
    void stopEndsTheWaitForAnotherProgramsLock();
    void secondSignalEndsAStopThatCannotFinish();

private:
    Workspace m_samples;
    // Far more than a second of work each: a profile.db whose users the upgrade copies, and a
    // data.db whose checks read every page.
    Workspace m_large;
};

void StopTest::initTestCase()
{
    QVERIFY(m_samples.loadVersion0Samples().isEmpty());
    QVERIFY(m_large.loadVersion0Samples().isEmpty());
    const QString rows
        = "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) ";
    // Users enough that the rebuild of their table lasts well beyond the second after which the
    // stops come, on a fast machine too.
    SQL_EXEC(m_large.path("profile.db"),
             {rows.arg(1500000)
              + "insert into user select 100 + i, 'user ' || i, hex(randomblob(60)), 1 from n"});
    SQL_EXEC(m_large.path("data.db"),
             {rows.arg(1500000)
              + "insert into patient(id, name, bedNo) select 1000 + i, 'patient ' || i, "
                "hex(randomblob(100)) from n"});
}

// The file's pages leave the system's cache, as after a reboot: a check then reads it from the
// disk, page by page in the order of its trees.
static bool dropFromCache(const QString &path)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY);
    const bool dropped
        = fd >= 0 && fsync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    if (fd >= 0)
        close(fd);
    return dropped;
}

void StopTest::signalStopsTheRunAndLeavesTheDatabaseAsItWas_data()
{
    QTest::addColumn<QString>("database");
    // How long the database's work goes on before the signals: a stop later in the copy has
    // more to roll back, and takes longer than the time between two signals.
    QTest::addColumn<int>("after");
    // The signals sent, in order, and the milliseconds between two of them.
    QTest::addColumn<QVector<int>>("sent");
    QTest::addColumn<int>("apart");
    // Sent to GNU timeout, which passes the signal on to the run and then to its process group,
    // as it does when its time is up.
    QTest::addColumn<bool>("throughTimeout");
    // data.db is large too, and the system's cache does not hold it when the run begins.
    QTest::addColumn<bool>("coldData");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("name");
    // Whether user is rebuilt, its rows copied, rather than changed in place.
    QTest::addColumn<bool>("rebuild");

    const QStringList run{"--json", "update.log"};
    QTest::newRow("SIGTERM while profile.db's users are copied")
        << "profile.db" << 100 << QVector<int>{SIGTERM} << 0 << false << false << run << "SIGTERM"
        << true;
    QTest::newRow("SIGINT while profile.db's users are copied")
        << "profile.db" << 100 << QVector<int>{SIGINT} << 0 << false << false << run << "SIGINT"
        << true;
    QTest::newRow("SIGTERM while profile.db's user table is changed in place")
        << "profile.db" << 100 << QVector<int>{SIGTERM} << 0 << false << false << run << "SIGTERM"
        << false;
    QTest::newRow("SIGTERM while data.db is checked")
        << "data.db" << 0 << QVector<int>{SIGTERM} << 0 << false << false << run << "SIGTERM"
        << false;
    QTest::newRow("SIGHUP while data.db is checked") << "data.db" << 0 << QVector<int>{SIGHUP} << 0
                                                     << false << false << run << "SIGHUP" << false;
    // The same request twice, as two quick kills or a key pressed twice give it.
    QTest::newRow("two SIGTERMs 10 ms apart")
        << "profile.db" << 1000 << QVector<int>{SIGTERM, SIGTERM} << 10 << false << false << run
        << "SIGTERM" << true;
    QTest::newRow("SIGTERM from timeout, to the run and to its process group")
        << "profile.db" << 1000 << QVector<int>{SIGTERM} << 0 << true << false << run << "SIGTERM"
        << true;
    // The checks of data.db begin as the run starts; the stop ends them too, read-ahead and all.
    QTest::newRow("SIGTERM while data.db's early checks read a file the cache does not hold")
        << "profile.db" << 100 << QVector<int>{SIGTERM} << 0 << false << true << run << "SIGTERM"
        << true;
    // A check that was cut short found nothing: it has its own result.
    QTest::newRow("SIGTERM while a check copies profile.db's users")
        << "profile.db" << 100 << QVector<int>{SIGTERM} << 0 << false << false
        << QStringList{"--check", "--json", "update.log"} << "SIGTERM" << true;
    QTest::newRow("SIGTERM while a check copies profile.db's users, told in the check's lines")
        << "profile.db" << 100 << QVector<int>{SIGTERM} << 0 << false << false
        << QStringList{"--check", "update.log"} << "SIGTERM" << true;
    // Another signal ends the process at once, in whatever state its transaction is.
    QTest::newRow("another signal while the first is handled")
        << "profile.db" << 100 << QVector<int>{SIGTERM, SIGHUP} << 0 << false << false << run
        << QString() << true;
}

// The processor time a process that still runs has used so far. Unlike the time a stop takes, it
// does not grow when the machine is loaded or its disk is slow.
static qint64 processorMillisecondsSoFar(pid_t pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // utime and stime, the 14th and 15th fields; the command's name may hold blanks.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

// The processor time of the test's processes that have ended, and of theirs.
static qint64 processorMillisecondsOfEndedProcesses()
{
    struct rusage usage = {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto milliseconds
        = [](const timeval &time) { return qint64(time.tv_sec) * 1000 + time.tv_usec / 1000; };
    return milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
}

// dbupdate's process: the one started, or timeout's child.
static pid_t runProcess(const QProcess &process, bool throughTimeout)
{
    const pid_t pid = pid_t(process.processId());
    if (!throughTimeout)
        return pid;
    QFile children(QString("/proc/%1/task/%1/children").arg(pid));
    return children.open(QIODevice::ReadOnly) ? pid_t(children.readAll().trimmed().toInt()) : 0;
}

// An environment in which the damage checks of the workspace's data.db wait in the middle of
// their read, once they hold their read locks, until the flag file is removed.
static QProcessEnvironment checksHeldInTheirRead(const Workspace &workspace, const QString &flag)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", READPAUSE_PATH);
    environment.insert("DBUPDATE_PAUSE_FILE", workspace.path("data.db"));
    environment.insert("DBUPDATE_PAUSE_READ_FROM",
                       selectRows(workspace.path("data.db"), "pragma page_size").value(0));
    environment.insert("DBUPDATE_PAUSE_FLAG", flag);
    return environment;
}

// The run ends at once, by the signal, so that a calling shell sees it; the database is as it was,
// the log tells where the run was stopped, and nothing after it was touched.
void StopTest::signalStopsTheRunAndLeavesTheDatabaseAsItWas()
{
    QFETCH(QString, database);
    QFETCH(int, after);
    QFETCH(QVector<int>, sent);
    QFETCH(int, apart);
    QFETCH(bool, throughTimeout);
    QFETCH(bool, coldData);
    QFETCH(QStringList, arguments);
    QFETCH(QString, name);
    QFETCH(bool, rebuild);

    Workspace workspace;
    for (const QString &file : {"profile.db", "data.db"}) {
        const bool large = file == database || (coldData && file == "data.db");
        QVERIFY(QFile::copy((large ? m_large : m_samples).path(file), workspace.path(file)));
    }
    if (coldData)
        QVERIFY(dropFromCache(workspace.path("data.db")));
    const QByteArray before = workspace.readFile(database);
    // data.db's checks are held in their read, so that its turn waits for them however fast the
    // machine reads.
    const QString paused = workspace.path("paused");
    QProcess process;
    QProcessEnvironment environment = database == "data.db"
        ? checksHeldInTheirRead(workspace, paused)
        : QProcessEnvironment::systemEnvironment();
    environment.insert("DBUPDATE_REBUILD_TABLES", rebuild ? "1" : "0");
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workspace.path("."));
    if (throughTimeout)
        process.start("timeout", QStringList{"-s", "TERM", "600", DBUPDATE_PATH} + arguments);
    else
        process.start(DBUPDATE_PATH, arguments);
    const bool check = arguments.contains("--check");
    const QByteArray begins = check ? ": check begins" : ": upgrade begins";
    QTRY_VERIFY_WITH_TIMEOUT(workspace.log().contains("Debug: " + database.toUtf8() + begins),
                             60000);
    if (database == "data.db")
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(paused), 10000);
    QTest::qWait(after);
    const pid_t pid = pid_t(process.processId());
    QVERIFY2(pid > 0 && process.state() == QProcess::Running, workspace.log().constData());
    const qint64 ended = processorMillisecondsOfEndedProcesses();
    const qint64 done = processorMillisecondsSoFar(runProcess(process, throughTimeout));
    for (int i = 0; i < sent.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(apart));
        kill(pid, sent.at(i));
    }
    QFile::remove(paused);
    QVERIFY(process.waitForFinished(60000));
    // The stop uses tens of milliseconds of the processor, where the rest of the copy of the users
    // or of the checks of data.db would use a second or more. The time a stop takes on an idle
    // machine is bench/stop-time's figure.
    const qint64 used = processorMillisecondsOfEndedProcesses() - ended - done;
    QVERIFY2(used < 500, qPrintable(QString("%1 ms of the processor after the signal").arg(used)));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QVERIFY2(sent.contains(process.exitCode()), qPrintable(QString::number(process.exitCode())));

    QVERIFY(!workspace.exists("qc.db"));
    // Killed at once, the run may leave its journal, which the next reader plays back.
    if (name.isEmpty()) {
        QCOMPARE(databaseDump(workspace.path(database)), databaseDump(m_large.path(database)));
        return;
    }
    QCOMPARE(process.exitCode(), sent.first());
    QVERIFY(!workspace.exists(database + "-journal"));
    QVERIFY(workspace.readFile(database) == before);
    const QString log = withoutTimes(workspace.log());
    const QString notOpened = database == "profile.db" ? "data.db, qc.db" : "qc.db";
    const QString outcome = check
        ? QString("Warning: %1: not checked to the end; left as it was, at version 0: the check "
                  "was stopped before it finished; run it again")
              .arg(database)
        : QString("Critical: %1: not upgraded; left as it was, at version 0: the run was stopped "
                  "by %2; run dbupdate again to finish the upgrade")
              .arg(database, name);
    QVERIFY2(log.contains(QString("\n%1\nDebug: %2: not opened, since the run was stopped by "
                                  "%3\nDebug: dbupdate was stopped by %3 and ends by it after ")
                              .arg(outcome, notOpened, name)),
             qPrintable(log));
    if (database == "data.db")
        QVERIFY(log.contains("\nDebug: profile.db: upgraded from version 0 to version 2"));
    const QByteArray output = process.readAllStandardOutput();
    if (!arguments.contains("--json")) {
        QCOMPARE(QString::fromLocal8Bit(output),
                 QString("%1  version 0  the check was stopped before it finished; run it again\n"
                         "data.db  not opened  the check was stopped before it got to it\n"
                         "qc.db  not opened  the check was stopped before it got to it\n")
                     .arg(database));
        return;
    }
    // The JSON document still reaches standard output, and tells the stop.
    const QJsonObject report = QJsonDocument::fromJson(output).object();
    QCOMPARE(report.value("stoppedBy").toString(), name);
    QVERIFY(report.value("exitStatus").isNull());
    for (const QJsonValue value : report.value("databases").toArray()) {
        const QJsonObject entry = value.toObject();
        if (entry.value("file").toString() != database)
            continue;
        QCOMPARE(entry.value("result").toString(), QString(check ? "stopped" : "failed"));
        QCOMPARE(entry.value("cause").toString(), QString("stopped"));
        if (check) {
            QCOMPARE(entry.value("causeText").toString(),
                     QString("the check was stopped before it finished"));
            QCOMPARE(entry.value("nextStep").toString(), QString("run it again"));
        }
    }
}

void StopTest::stopEndsTheWaitForAnotherProgramsLock_data()
{
    QTest::addColumn<QString>("database");
    QTest::newRow("profile.db held by another program") << "profile.db";
    QTest::newRow("data.db held by another program") << "data.db";
}

// The run waits up to 5 s for the other program's lock; a stop does not wait with it.
void StopTest::stopEndsTheWaitForAnotherProgramsLock()
{
    QFETCH(QString, database);

    Workspace workspace;
    for (const QString &file : {"profile.db", "data.db"})
        QVERIFY(QFile::copy(m_samples.path(file), workspace.path(file)));
    const QByteArray before = workspace.readFile(database);
    OtherProgram writer(workspace.path(database), {"begin immediate"});
    QProcess process;
    process.setWorkingDirectory(workspace.path("."));
    process.start(DBUPDATE_PATH, {"update.log"});
    QTRY_VERIFY_WITH_TIMEOUT(
        workspace.log().contains("Debug: " + database.toUtf8() + ": upgrade begins"), 10000);
    QElapsedTimer timer;
    timer.start();
    kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(10000));
    // Far less than the wait for the lock, with room for a loaded machine's slow syncs.
    QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), SIGTERM);
    writer.release();
    QCOMPARE(workspace.readFile(database), before);
    QVERIFY2(withoutTimes(workspace.log())
                 .contains("\nCritical: " + database
                           + ": not upgraded; left as it was, at version 0: the run was stopped by "
                             "SIGTERM; "),
             workspace.log().constData());
}

// The first signal cannot end the run while profile.db's commit waits for its journal to reach the
// disk: a preload holds the sync. The second ends the process at once, before anything of the
// database was written.
void StopTest::secondSignalEndsAStopThatCannotFinish()
{
    Workspace workspace("work");
    for (const QString &file : {"profile.db", "data.db"})
        QVERIFY(QFile::copy(m_samples.path(file), workspace.path(file)));
    const QByteArray before = workspace.readFile("profile.db");
    const QString paused = workspace.path("../paused");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", SYNCPAUSE_PATH);
    environment.insert("DBUPDATE_PAUSE_FILE",
                       QFileInfo(workspace.path(".")).canonicalFilePath() + "/profile.db-journal");
    environment.insert("DBUPDATE_PAUSE_FLAG", paused);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workspace.path("."));
    process.start(DBUPDATE_PATH, QStringList());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(paused), 10000);
    const qint64 pid = process.processId();
    kill(pid_t(pid), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(!signalPending(pid, SIGTERM), 10000);
    kill(pid_t(pid), SIGHUP);
    const bool ended = process.waitForFinished(5000);
    QFile::remove(paused);
    QVERIFY(ended || process.waitForFinished(10000));
    QVERIFY2(ended, "the second signal did not end the process");
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), SIGHUP);
    QCOMPARE(workspace.readFile("profile.db"), before);
}

QTEST_GUILESS_MAIN(StopTest)
#include "tst_stop.moc"
