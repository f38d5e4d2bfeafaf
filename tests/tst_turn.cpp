#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

enum class Replacement { Folder, Fifo, UnreadableToTheOwner };
Q_DECLARE_METATYPE(Replacement)

// A database's turn, from the look at its file to its last entry: no statement after a refused
// or failed open, one wait for a lock, a stop told once the work has stopped and by the last
// entries of the log, nothing left running after the run, and the signals that its caller
// ignored left ignored.
class TurnTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void databaseNotOpenedGetsTheOpenFailureWarning_data();
    void databaseNotOpenedGetsTheOpenFailureWarning();
    void sideFileThatIsNoFileIsNamed_data();
    void sideFileThatIsNoFileIsNamed();
    void linkPlantedBeforeTheOpenIsFollowedOnce();
    void lockHeldAtTheOpenIsWaitedForOnce_data();
    void lockHeldAtTheOpenIsWaitedForOnce();
    void lockIsWaitedForAsLongAsTheCallerSays_data();
    void lockIsWaitedForAsLongAsTheCallerSays();
    void stopDuringTheOpenIsToldByTheLastEntries();
    void stopDuringTheOpenOfACreatedFileRemovesIt_data();
    void stopDuringTheOpenOfACreatedFileRemovesIt();
    void nothingOutlivesAFailedRun();
    void signalIgnoredByTheCallerStaysIgnored_data();
    void signalIgnoredByTheCallerStaysIgnored();

private:
    Workspace m_samples;
};

namespace {
// The lines that a statement on a connection that never opened leaves: Qt's own, and a failure
// line without an error.
void verifyNoStatementRan(const QByteArray &log)
{
    QVERIFY2(!log.contains("QSqlQuery"), log.constData());
    QVERIFY2(!log.contains("QSqlDatabasePrivate::database"), log.constData());
    QVERIFY2(!log.contains("begin immediate"), log.constData());
    QVERIFY2(!QRegularExpression(R"(\( \d+ \):\s+: \[)").match(QString::fromUtf8(log)).hasMatch(),
             log.constData());
}

QProcessEnvironment openHeld(const Workspace &workspace, const QString &file, int after)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", OPENPAUSE_PATH);
    environment.insert("DBUPDATE_PAUSE_FILE",
                       QFileInfo(workspace.path(".")).canonicalFilePath() + "/" + file);
    environment.insert("DBUPDATE_PAUSE_FLAG", workspace.path("../held"));
    environment.insert("DBUPDATE_PAUSE_AFTER", QString::number(after));
    return environment;
}

QByteArray lastLine(const QByteArray &log)
{
    return log.trimmed().split('\n').last();
}
}

void TurnTest::initTestCase()
{
    QVERIFY(m_samples.loadVersion0Samples().isEmpty());
}

void TurnTest::databaseNotOpenedGetsTheOpenFailureWarning_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<Replacement>("replacement");
    QTest::addColumn<QString>("reason");

    for (const QString database : {"profile.db", "data.db", "qc.db"}) {
        QTest::addRow("%s is a folder", qPrintable(database))
            << database << Replacement::Folder << "it is a folder, not a file";
        QTest::addRow("%s is a FIFO", qPrintable(database))
            << database << Replacement::Fifo << "it is a FIFO, not a file";
        QTest::addRow("%s cannot be read by the folder's owner", qPrintable(database))
            << database << Replacement::UnreadableToTheOwner
            << "unable to open database file Error opening database";
    }
}

// Whatever keeps a database from being opened, the log has the warning that its readers look
// for, and nothing runs on the connection that did not open.
void TurnTest::databaseNotOpenedGetsTheOpenFailureWarning()
{
    QFETCH(QString, database);
    QFETCH(Replacement, replacement);
    QFETCH(QString, reason);

    Workspace workspace("work");
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    const QByteArray path = QFile::encodeName(workspace.path(database));
    if (replacement == Replacement::UnreadableToTheOwner) {
        // Root runs as the folder's owner, who may not read the file.
        QVERIFY(QFile::setPermissions(workspace.path(".."), QFileDevice::Permissions(0x7755)));
        QCOMPARE(chown(QFile::encodeName(workspace.path(".")).constData(), 65534, 65534), 0);
        for (const QString &file : QDir(workspace.path(".")).entryList(QDir::Files))
            QCOMPARE(chown(QFile::encodeName(workspace.path(file)).constData(), 65534, 65534), 0);
        QCOMPARE(chown(path.constData(), 0, 0), 0);
        QVERIFY(QFile::setPermissions(workspace.path(database), QFileDevice::ReadOwner));
    } else {
        QVERIFY(QFile::remove(workspace.path(database)));
        if (replacement == Replacement::Folder)
            QVERIFY(QDir().mkdir(workspace.path(database)));
        else
            QCOMPARE(mkfifo(path.constData(), 0644), 0);
    }

    const int status = workspace.run();

    QCOMPARE(status, database == "qc.db" ? 0 : 1);
    const QByteArray log = workspace.log();
    QVERIFY2(
        log.contains("\nWarning: Can't open " + database.toUtf8() + ": " + reason.toUtf8() + "\n"),
        log.constData());
    verifyNoStatementRan(log);
}

void TurnTest::sideFileThatIsNoFileIsNamed_data()
{
    QTest::addColumn<QString>("sideFile");
    QTest::addColumn<bool>("fifo");
    QTest::addColumn<bool>("afterTheLook");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("entry");

    const QStringList run{"update.log"};
    const QString removeIt = ", which SQLite keeps beside the database, then run dbupdate again";
    QTest::newRow("profile.db-journal a FIFO")
        << "profile.db-journal" << true << false << run << 1
        << "Critical: profile.db: not upgraded; left as it was: profile.db-journal is a FIFO, not "
           "a file; remove profile.db-journal"
            + removeIt;
    QTest::newRow("data.db-wal a FIFO")
        << "data.db-wal" << true << false << run << 1
        << "Critical: data.db: not upgraded; left as it was: data.db-wal is a FIFO, not a file; "
           "remove data.db-wal"
            + removeIt;
    QTest::newRow("data.db-journal a folder")
        << "data.db-journal" << false << false << run << 1
        << "Critical: data.db: not upgraded; left as it was: data.db-journal is a folder, not a "
           "file; remove data.db-journal"
            + removeIt;
    QTest::newRow("profile.db-journal a FIFO, in a check")
        << "profile.db-journal" << true << false << QStringList{"--check", "update.log"} << 1
        << "Critical: profile.db: would not be upgraded: profile.db-journal is a FIFO, not a "
           "file; remove profile.db-journal"
            + removeIt;
    QTest::newRow("profile.db swapped for a FIFO once the run had looked")
        << "profile.db" << true << true << run << 1
        << "Critical: profile.db: not upgraded; left as it was: it is a FIFO, not a file; put the "
           "database file in the place of profile.db, or remove it so that a run creates it, then "
           "run dbupdate again";
    QTest::newRow("profile.db-journal a FIFO put there once the run had looked")
        << "profile.db-journal" << true << true << run << 1
        << "Critical: profile.db: not upgraded; left as it was: profile.db-journal is a FIFO, not "
           "a file; remove profile.db-journal"
            + removeIt;
}

// SQLite would wait for good on a FIFO in a journal's or the database's place, and take a folder
// there for a file it may not write: the run names the file at once, whenever it came.
void TurnTest::sideFileThatIsNoFileIsNamed()
{
    QFETCH(QString, sideFile);
    QFETCH(bool, fifo);
    QFETCH(bool, afterTheLook);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, entry);

    Workspace workspace("work");
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    const QByteArray path = QFile::encodeName(workspace.path(sideFile));
    // The database itself, where the name is a database's, takes the FIFO's place.
    const auto putInPlace = [&] {
        if (!sideFile.contains('-'))
            QFile::remove(workspace.path(sideFile));
        return fifo ? mkfifo(path.constData(), 0644) == 0 : QDir().mkdir(workspace.path(sideFile));
    };
    QProcess process;
    process.setWorkingDirectory(workspace.path("."));
    if (afterTheLook)
        process.setProcessEnvironment(openHeld(workspace, sideFile.section('-', 0, 0), 0));
    else
        QVERIFY(putInPlace());
    process.start(DBUPDATE_PATH, arguments);
    if (afterTheLook) {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(workspace.path("../held")), 10000);
        QVERIFY(putInPlace());
        QVERIFY(QFile::remove(workspace.path("../held")));
    }
    const bool finished = process.waitForFinished(10000);
    if (!finished)
        kill(pid_t(process.processId()), SIGKILL);
    QVERIFY(finished);

    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    QVERIFY2(withoutTimes(workspace.log()).contains(entry), workspace.log().constData());
}

// Root runs in a folder that others may write: a link that one of them puts in profile.db's place
// once the run has begun (while data.db's early checks open it) is followed by SQLite's open
// alone, and refused.
void TurnTest::linkPlantedBeforeTheOpenIsFollowedOnce()
{
    Workspace workspace("work");
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    QVERIFY(QDir().mkdir(workspace.path("../outside")));
    QVERIFY(QFile::copy(workspace.path("profile.db"), workspace.path("../outside/profile.db")));
    const QByteArray targetBefore = workspace.readFile("../outside/profile.db");
    QVERIFY(QFile::setPermissions(workspace.path("."), QFileDevice::Permissions(0x7777)));
    QVERIFY(QFile::setPermissions(workspace.path(".."), QFileDevice::Permissions(0x7755)));
    QProcessEnvironment environment = openHeld(workspace, "data.db", 0);
    environment.insert("DBUPDATE_COUNT_FILE",
                       QFileInfo(workspace.path("../outside/profile.db")).canonicalFilePath());
    environment.insert("DBUPDATE_COUNT_TO", workspace.path("../opens"));
    QProcess process;
    process.setWorkingDirectory(workspace.path("."));
    process.setProcessEnvironment(environment);
    process.start(DBUPDATE_PATH, {"update.log"});
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(workspace.path("../held")), 10000);
    QCOMPARE(QProcess::execute("setpriv",
                               {"--reuid=65534", "--regid=100", "--clear-groups", "sh", "-c",
                                "cd " + workspace.path(".")
                                    + " && ln -s ../outside/profile.db link.tmp && "
                                      "mv -Tf link.tmp profile.db"}),
             0);
    QVERIFY(QFile::remove(workspace.path("../held")));
    QVERIFY(process.waitForFinished(20000));

    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(workspace.readFile("../opens"), QByteArray("1"));
    QCOMPARE(workspace.readFile("../outside/profile.db"), targetBefore);
    const QByteArray log = workspace.log();
    QVERIFY2(log.contains("\nWarning: Can't open profile.db: it became a symbolic link that "
                          "neither root nor the folder's owner owns\n"),
             log.constData());
    verifyNoStatementRan(log);
}

void TurnTest::lockHeldAtTheOpenIsWaitedForOnce_data()
{
    QTest::addColumn<bool>("letGo");
    QTest::newRow("lock held for good") << false;
    QTest::newRow("lock let go during the wait") << true;
}

// Another program holds data.db's exclusive lock when the run opens it: the open's first read
// waits for it, for 5 s in all, and no statement after it waits again. A lock let go within that
// time lets the upgrade go on.
void TurnTest::lockHeldAtTheOpenIsWaitedForOnce()
{
    QFETCH(bool, letGo);

    Workspace workspace;
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    QProcess holder;
    holder.start("sh",
                 {"-c",
                  QString("(echo 'begin exclusive; select 1;'; sleep %1; "
                          "echo 'rollback;') | sqlite3 %2")
                      .arg(letGo ? "1.5" : "30", workspace.path("data.db"))});
    QVERIFY(holder.waitForReadyRead(5000));

    const int status = workspace.run();
    holder.kill();
    holder.waitForFinished();

    const QString log = QString::fromUtf8(workspace.log());
    if (letGo) {
        QCOMPARE(status, 0);
        QVERIFY2(log.contains("Debug: data.db: upgraded from version 0 to version 2"),
                 qPrintable(log));
        return;
    }
    QCOMPARE(status, 1);
    const QRegularExpressionMatch entry
        = QRegularExpression("Critical: data.db: not upgraded after ([0-9.]+) s; .*stayed locked "
                             "for 5 s")
              .match(log);
    QVERIFY2(entry.hasMatch(), qPrintable(log));
    QVERIFY2(entry.captured(1).toDouble() < 7.5, qPrintable(log));
}

void TurnTest::lockIsWaitedForAsLongAsTheCallerSays_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("seconds");
    // What the outcome entry says of the wait.
    QTest::addColumn<QString>("wait");

    QTest::newRow("--wait 0 gives up at once") << QStringList{"--wait", "0", "update.log"} << 0
                                               << "(it was locked, and --wait 0 does not wait)";
    QTest::newRow("--wait 2 gives up after two seconds")
        << QStringList{"--wait", "2", "update.log"} << 2 << "(it stayed locked for 2 s)";
    QTest::newRow("a check waits as a run does")
        << QStringList{"--check", "--wait=2", "update.log"} << 2 << "(it stayed locked for 2 s)";
}

// The time the run says it took is the wait given, and far from the 5 s it waits by default.
void TurnTest::lockIsWaitedForAsLongAsTheCallerSays()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, seconds);
    QFETCH(QString, wait);

    Workspace workspace;
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    OtherProgram holder(workspace.path("data.db"), {"begin exclusive"});
    QCOMPARE(workspace.run(arguments), 1);
    holder.release();

    const QString log = QString::fromUtf8(workspace.log());
    const QRegularExpressionMatch entry
        = QRegularExpression("Critical: data.db: (would )?not (be )?upgraded after ([0-9.]+) s[;:] "
                             ".* holds data.db (.*); close")
              .match(log);
    QVERIFY2(entry.hasMatch(), qPrintable(log));
    QCOMPARE(entry.captured(4), wait);
    QVERIFY2(entry.captured(3).toDouble() >= seconds, qPrintable(log));
    QVERIFY2(entry.captured(3).toDouble() < seconds + 2.5, qPrintable(log));
    QVERIFY2(QFileInfo::exists(workspace.path("update.log")), "the wait's value taken for the log");
    QVERIFY(!QFileInfo::exists(workspace.path(QString::number(seconds))));
}

// A stop while the open waits for another program's lock ends the wait; the stop is told once
// the open has ended, and its entries are the last of the log.
void TurnTest::stopDuringTheOpenIsToldByTheLastEntries()
{
    Workspace workspace;
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    OtherProgram holder(workspace.path("profile.db"), {"begin exclusive"});
    QProcess process;
    process.setWorkingDirectory(workspace.path("."));
    process.start(DBUPDATE_PATH, {"update.log"});
    QTRY_VERIFY_WITH_TIMEOUT(workspace.log().contains("Debug: profile.db: upgrade begins"), 10000);
    QTest::qWait(300);
    kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(10000));
    holder.release();

    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), SIGTERM);
    const QByteArray log = withoutTimes(workspace.log()).toUtf8();
    QVERIFY2(lastLine(log).startsWith("Debug: dbupdate was stopped by SIGTERM and ends by it"),
             log.constData());
    const qsizetype outcome = log.indexOf("Critical: profile.db: not upgraded; left as it was");
    QVERIFY2(outcome >= 0, log.constData());
    QVERIFY2(!log.mid(outcome).contains("Warning:"), log.constData());
}

void TurnTest::stopDuringTheOpenOfACreatedFileRemovesIt_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("notOpened");
    QTest::newRow("profile.db") << "profile.db"
                                << "data.db, qc.db";
    QTest::newRow("data.db") << "data.db"
                             << "qc.db";
}

// SQLite's open of a file that the run has just created waits for good when a stop comes: the
// run ends all the same, the file it created is gone, and each database after it is told once as
// not opened.
void TurnTest::stopDuringTheOpenOfACreatedFileRemovesIt()
{
    QFETCH(QString, database);
    QFETCH(QString, notOpened);

    Workspace workspace("work");
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    QVERIFY(QFile::remove(workspace.path(database)));
    QProcess process;
    process.setWorkingDirectory(workspace.path("."));
    process.setProcessEnvironment(openHeld(workspace, database, 0));
    process.start(DBUPDATE_PATH, {"--json", "update.log"});
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(workspace.path("../held")), 10000);
    kill(pid_t(process.processId()), SIGTERM);
    const bool finished = process.waitForFinished(10000);
    QFile::remove(workspace.path("../held"));
    QVERIFY(finished);

    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), SIGTERM);
    QVERIFY(!workspace.exists(database));
    const QByteArray log = withoutTimes(workspace.log()).toUtf8();
    QVERIFY2(log.contains("\nCritical: " + database.toUtf8()
                          + ": not upgraded; removed again, since this run had created it: the run "
                            "was stopped by SIGTERM"),
             log.constData());
    QVERIFY2(log.contains("\nDebug: " + notOpened.toUtf8()
                          + ": not opened, since the run was stopped by SIGTERM\n"),
             log.constData());
    QVERIFY2(lastLine(log).startsWith("Debug: dbupdate was stopped by SIGTERM and ends by it"),
             log.constData());
    QStringList files;
    for (const QJsonValue entry :
         QJsonDocument::fromJson(process.readAllStandardOutput()).object()["databases"].toArray())
        files << entry.toObject()["file"].toString();
    QCOMPARE(files, QStringList({"profile.db", "data.db", "qc.db"}));
}

// data.db's early checks are held in their read of the file, as on a large cold disk, when
// profile.db fails: the run does not wait for them.
void TurnTest::nothingOutlivesAFailedRun()
{
    Workspace workspace("work");
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    // More than the read-ahead's buffer: it reads in pieces, and waits at the first.
    SQL_EXEC(workspace.path("data.db"),
             {"create table filler(x)",
              "with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000) "
              "insert into filler select randomblob(2000) from n"});
    QFile garbage(workspace.path("profile.db"));
    QVERIFY(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    garbage.write(QByteArray(8192, 'x'));
    garbage.close();
    QProcessEnvironment environment = holdingEnvironment(
        READAHEADPAUSE_PATH, workspace.path("data.db"), workspace.path("../held"));
    environment.insert("DBUPDATE_PAUSE_OFFSET", "0");
    QProcess process;
    process.setWorkingDirectory(workspace.path("."));
    process.setProcessEnvironment(environment);
    process.start(DBUPDATE_PATH, {"update.log"});
    const bool finished = process.waitForFinished(10000);
    QFile::remove(workspace.path("../held"));

    QVERIFY(finished);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(lastLine(withoutTimes(workspace.log()).toUtf8())
                 .startsWith("Debug: dbupdate finished with status 1"),
             workspace.log().constData());
}

void TurnTest::signalIgnoredByTheCallerStaysIgnored_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT ignored by a script's trap")
        << "trap '' INT HUP; exec " DBUPDATE_PATH " update.log" << SIGINT;
    QTest::newRow("SIGHUP ignored under nohup")
        << "exec nohup " DBUPDATE_PATH " update.log" << SIGHUP;
}

// A signal that the run was started with ignored stays so: nohup and a shell's trap expect it.
void TurnTest::signalIgnoredByTheCallerStaysIgnored()
{
    QFETCH(QString, command);
    QFETCH(int, signalNumber);

    Workspace workspace;
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    OtherProgram holder(workspace.path("profile.db"), {"begin exclusive"});
    QProcess process;
    process.setWorkingDirectory(workspace.path("."));
    process.start("sh", {"-c", command});
    QTRY_VERIFY_WITH_TIMEOUT(workspace.log().contains("Debug: profile.db: upgrade begins"), 10000);
    kill(pid_t(process.processId()), signalNumber);
    QVERIFY(process.waitForFinished(20000));
    holder.release();

    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(workspace.log().contains("stayed locked for 5 s"), workspace.log().constData());
}

QTEST_GUILESS_MAIN(TurnTest)
#include "tst_turn.moc"
