#include "testslice.h"
#include "testsupport.h"

#include <csignal>
#include <sys/statvfs.h>
#include <unistd.h>

static const QStringList databases = {"profile.db", "data.db", "qc.db"};

class CheckTest : public QObject
{
    Q_OBJECT

private slots:
    void checkForetellsTheRun_data();
    void checkForetellsTheRun();
    void checkLeavesNoJournalBehind();
    void checkSaysWhatItPlaysBack_data();
    void checkSaysWhatItPlaysBack();
    void checkTellsTheSpaceTheRunNeeds_data();
    void checkTellsTheSpaceTheRunNeeds();

private:
    void prepare(Workspace &workspace, const QStringList &situation);
    int run(Workspace &workspace, const QStringList &situation, const QStringList &arguments);

    const TestSlice m_slice;
    int m_row = 0;
};

void CheckTest::checkForetellsTheRun_data()
{
    QTest::addColumn<QStringList>("situation");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("output");
    // One of the check's log entries.
    QTest::addColumn<QString>("entry");
    // What a database that a run would upgrade needs of the folder's space, and the folder's line
    // that follows the databases' lines where any was measured.
    const QString space = "; needs N free at its peak, N free";

    QTest::newRow("version-0 samples")
        << QStringList() << 0
        << QStringList{"profile.db  version 0  would be upgraded to version 2" + space,
                       "data.db  version 0  would be upgraded to version 2" + space,
                       "qc.db  version 1  has no upgrade steps"}
        << "Debug: data.db: would be upgraded from version 0 to version 2";
    QTest::newRow("version 2")
        << QStringList{"upgraded"} << 0
        << QStringList{"profile.db  version 2  would stay at version 2; a run would refresh the "
                       "settings"
                           + space,
                       "data.db  version 2  would stay at version 2" + space,
                       "qc.db  version 1  has no upgrade steps"}
        << "Debug: profile.db: already at version 2; a run would refresh the settings";
    QTest::newRow("refused user copy")
        << QStringList{"refused"} << 1
        << QStringList{"profile.db  version 0  would fail: the row with id 12 of table user was "
                       "refused",
                       "data.db  version 0  would be upgraded to version 2" + space,
                       "qc.db  version 1  has no upgrade steps"}
        << "Critical: profile.db: would not be upgraded";
    QTest::newRow("damaged data.db")
        << QStringList{"damaged"} << 1
        << QStringList{"profile.db  version 0  would be upgraded to version 2" + space,
                       "data.db  version 0  would fail: it is damaged",
                       "qc.db  version 1  has no upgrade steps"}
        << "Critical: data.db: would not be upgraded";
    // profile.db's steps run beside its checks: the version told is the one before them.
    QTest::newRow("damaged profile.db")
        << QStringList{"damaged profile"} << 1
        << QStringList{"profile.db  version 0  would fail: it is damaged",
                       "data.db  version 0  would be upgraded to version 2" + space,
                       "qc.db  version 1  has no upgrade steps"}
        << "Critical: profile.db: would not be upgraded: it is damaged";
    // The program that holds the lock is this test; PID stands for its pid.
    QTest::newRow("data.db locked by another program")
        << QStringList{"locked"} << 1
        << QStringList{"profile.db  version 0  would be upgraded to version 2" + space,
                       "data.db  version 0  would fail: the program tst_check (pid PID) holds "
                       "data.db",
                       "qc.db  version 1  has no upgrade steps"}
        << "Critical: data.db: would not be upgraded: the program tst_check (pid PID) holds data.db "
           "(it stayed locked for 5 s); close the program that holds data.db, then run dbupdate "
           "again";
    QTest::newRow("missing qc.db") << QStringList{"no qc"} << 0
                                   << QStringList{"profile.db  version 0  would be upgraded to "
                                                  "version 2"
                                                      + space,
                                                  "data.db  version 0  would be upgraded to "
                                                  "version 2"
                                                      + space,
                                                  "qc.db  absent  a run would create it"}
                                   << "Debug: qc.db does not exist; a run would create it";
    QTest::newRow("profile.db at a later version")
        << QStringList{"upgraded", "version 3"} << 0
        << QStringList{"profile.db  version 3  would be upgraded to version 2" + space,
                       "data.db  version 2  would stay at version 2" + space,
                       "qc.db  version 1  has no upgrade steps"}
        << "Debug: profile.db: would be upgraded from version 3 to version 2";
    QTest::newRow("data.db a text file")
        << QStringList{"text data"} << 1
        << QStringList{"profile.db  version 0  would be upgraded to version 2" + space,
                       "data.db  version unknown  would fail: it is not a database",
                       "qc.db  version 1  has no upgrade steps"}
        << "Critical: data.db: would not be upgraded: it is not a database";
    // It fails no check, as it fails no run.
    QTest::newRow("qc.db no database")
        << QStringList{"text qc"} << 0
        << QStringList{"profile.db  version 0  would be upgraded to version 2" + space,
                       "data.db  version 0  would be upgraded to version 2" + space,
                       "qc.db  version unknown  unreadable: it is not a database; it has no "
                       "upgrade steps"}
        << "Warning: qc.db: cannot be opened (file is not a database); restore qc.db from a "
           "backup or repair it: it has no upgrade steps, but the analyser software will not "
           "read it either";
    QTest::newRow("refused copy in profile.db and damaged data.db, both reported")
        << QStringList{"refused", "damaged"} << 1
        << QStringList{"profile.db  version 0  would fail: the row with id 12 of table user was "
                       "refused",
                       "data.db  version 0  would fail: it is damaged",
                       "qc.db  version 1  has no upgrade steps"}
        << "Critical: data.db: would not be upgraded";
}

void CheckTest::prepare(Workspace &workspace, const QStringList &situation)
{
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    if (situation.contains("upgraded"))
        QCOMPARE(workspace.run({"first.log"}), 0);
    if (situation.contains("refused"))
        SQL_EXEC(workspace.path("profile.db"), {"insert into user values(12, 'ADMIN', 'x', 1)"});
    if (situation.contains("damaged"))
        SQL_EXEC(workspace.path("data.db"), shareResultsRootPage);
    if (situation.contains("damaged profile"))
        SQL_EXEC(workspace.path("profile.db"),
                 {"pragma writable_schema = on",
                  "update sqlite_master set rootpage = (select rootpage from sqlite_master where "
                  "name = 'user') where name = 'assayItem'"});
    if (situation.contains("no qc"))
        QVERIFY(QFile::remove(workspace.path("qc.db")));
    if (situation.contains("version 3"))
        SQL_EXEC(workspace.path("profile.db"), {"update version set version = 3"});
    if (situation.contains("text data") || situation.contains("text qc")) {
        QFile text(workspace.path(situation.contains("text qc") ? "qc.db" : "data.db"));
        QVERIFY(text.open(QIODevice::WriteOnly | QIODevice::Truncate));
        text.write(QByteArray("patient;sample\n").repeated(300));
    }
}

int CheckTest::run(Workspace &workspace, const QStringList &situation, const QStringList &arguments)
{
    std::unique_ptr<OtherProgram> writer;
    if (situation.contains("locked"))
        writer = std::make_unique<OtherProgram>(workspace.path("data.db"),
                                                QStringList{"begin immediate"});
    return workspace.run(arguments);
}

// The check runs on the databases themselves and changes no byte of any, creates no file
// but its log, and its status is the one a run then has.
void CheckTest::checkForetellsTheRun()
{
    // The rows are the trials that CTest's entries of this function share out (testslice.h).
    QVERIFY(m_slice.isValid());
    if (!m_slice.holds(m_row++))
        QSKIP("another entry's row");
    QFETCH(QStringList, situation);
    QFETCH(int, status);
    QFETCH(QStringList, output);
    QFETCH(QString, entry);
    const QString pid = QString::number(QCoreApplication::applicationPid());
    output.replaceInStrings("PID", pid);
    entry.replace("PID", pid);

    Workspace checked;
    prepare(checked, situation);
    Workspace upgraded;
    prepare(upgraded, situation);
    const QMap<QString, QByteArray> before = folderContents(checked.path("."));

    QCOMPARE(run(checked, situation, {"--check", "check.log"}), status);
    QMap<QString, QByteArray> after = folderContents(checked.path("."));
    QVERIFY(after.remove("check.log"));
    QCOMPARE(after.keys(), before.keys());
    for (const QString &name : before.keys())
        QVERIFY2(after[name] == before[name], qPrintable(name + " changed"));
    const QString folderLine = "folder  FOLDER  needs N free at its peak, N free\n";
    QCOMPARE(withoutSpaceFigures(checked.output(), checked.path(".")),
             output.join('\n') + '\n'
                 + (output.join('\n').contains("; needs N free") ? folderLine : QString()));
    QVERIFY2(checked.readFile("check.log").startsWith("Debug: dbupdate 2.0 started a check "),
             checked.readFile("check.log").constData());
    QVERIFY2(withoutTimes(checked.readFile("check.log")).contains("\n" + entry),
             checked.readFile("check.log").constData());
    // A check goes on past a failure, so it leaves no database unopened; and since it upgrades
    // none, standard error tells only what would fail, and a qc.db it cannot open.
    QVERIFY2(!checked.readFile("check.log").contains("not opened"),
             checked.readFile("check.log").constData());
    for (const QString &line :
         QString::fromLocal8Bit(checked.errors()).split('\n', Qt::SkipEmptyParts))
        QVERIFY2(QRegularExpression("^dbupdate: (\\w+\\.db: would not be upgraded |qc\\.db: cannot "
                                    "be opened )")
                     .match(line)
                     .hasMatch(),
                 qPrintable(line));

    // The JSON document says what each line says, in its keywords.
    QCOMPARE(run(checked, situation, {"--check", "--json"}), status);
    const QJsonObject report = QJsonDocument::fromJson(checked.output()).object();
    QCOMPARE(report.value("mode").toString(), QString("check"));
    const QJsonArray databases = report.value("databases").toArray();
    QCOMPARE(databases.size(), output.size());
    const QList<QPair<QString, QString>> keywords{{"would be upgraded", "would-upgrade"},
                                                  {"would fail", "would-fail"},
                                                  {"would stay", "current"},
                                                  {"a run would create it", "would-create"},
                                                  {"unreadable", "unreadable"},
                                                  {"has no upgrade steps", "no-steps"}};
    for (int i = 0; i < output.size(); ++i) {
        QString result;
        for (const auto &keyword : keywords) {
            if (result.isEmpty() && output.at(i).contains(keyword.first))
                result = keyword.second;
        }
        const QJsonObject database = databases.at(i).toObject();
        QCOMPARE(database.value("result").toString(), result);
        // A check writes nothing: each database keeps the version it had.
        QCOMPARE(database.value("versionAfter"), database.value("versionBefore"));
        QCOMPARE(database.value("interrupted"), QJsonValue(false));
    }

    QCOMPARE(run(upgraded, situation, {"update.log"}), status);
    QCOMPARE(upgraded.output(), QByteArray());
}

void CheckTest::checkLeavesNoJournalBehind()
{
    Workspace workspace;
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    QCOMPARE(workspace.run({"-c"}), 0);
    QCOMPARE(QDir(workspace.path(".")).entryList(QDir::Files | QDir::Hidden),
             QStringList({"data.db", "profile.db", "qc.db"}));
    // The check's own entries, with standard error as the log.
    QVERIFY2(withoutTimes(workspace.errors())
                 .contains("profile.db: would be upgraded from version 0 to version 2"),
             workspace.errors().constData());
}

void CheckTest::checkSaysWhatItPlaysBack_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("in its lines") << false;
    QTest::newRow("in its JSON document") << true;
}

// A run killed in the middle of profile.db's commit, once its journal reached the disk and while
// the database's own pages are being synced, leaves the journal for the next connection to play
// back. The check does, as SQLite's open must, and says so before the open and on its line: the
// file is then as it was before the killed run.
void CheckTest::checkSaysWhatItPlaysBack()
{
    QFETCH(bool, json);

    Workspace workspace;
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    const QByteArray original = workspace.readFile("profile.db");
    const QString paused = workspace.path("../paused");
    QProcess killed;
    killed.setProcessEnvironment(
        holdingEnvironment(SYNCPAUSE_PATH, workspace.path("profile.db"), paused));
    killed.setWorkingDirectory(workspace.path("."));
    killed.start(DBUPDATE_PATH, {"update.log"});
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(paused), 10000);
    kill(pid_t(killed.processId()), SIGKILL);
    QVERIFY(killed.waitForFinished(10000));
    QFile::remove(paused);
    QVERIFY(workspace.exists("profile.db-journal"));
    QVERIFY(workspace.readFile("profile.db") != original);

    const QStringList arguments = json ? QStringList{"--check", "--json", "check.log"}
                                       : QStringList{"--check", "check.log"};
    QCOMPARE(workspace.run(arguments), 0);
    QCOMPARE(workspace.readFile("profile.db"), original);
    QVERIFY(!workspace.exists("profile.db-journal"));
    const QString log = QString::fromUtf8(workspace.readFile("check.log"));
    const qsizetype found = log.indexOf("\nWarning: profile.db: a run was interrupted; the check "
                                        "restores it first, as any run would\n");
    QVERIFY2(found >= 0, qPrintable(log));
    QVERIFY2(found < log.indexOf("profile.db: check begins"), qPrintable(log));
    QVERIFY2(!log.contains("data.db: a run was interrupted"), qPrintable(log));
    if (!json) {
        QCOMPARE(withoutSpaceFigures(workspace.output(), workspace.path(".")),
                 "profile.db  version 0  would be upgraded to version 2; needs N free at its "
                 "peak, N free; a run had been interrupted, and the check restored it first, as "
                 "any run would\n"
                 "data.db  version 0  would be upgraded to version 2; needs N free at its peak, N "
                 "free\n"
                 "qc.db  version 1  has no upgrade steps\n"
                 "folder  FOLDER  needs N free at its peak, N free\n");
        return;
    }
    const QJsonArray databases
        = QJsonDocument::fromJson(workspace.output()).object().value("databases").toArray();
    QCOMPARE(databases.size(), 3);
    for (int i = 0; i < databases.size(); ++i) {
        const QJsonObject database = databases.at(i).toObject();
        QCOMPARE(database.value("file").toString(), ::databases.at(i));
        QCOMPARE(database.value("interrupted"), QJsonValue(i == 0));
        QCOMPARE(database.value("result").toString(),
                 QString(i == 2 ? "no-steps" : "would-upgrade"));
    }
}

static qint64 freeSpace(const QString &folder)
{
    struct statvfs fileSystem;
    return statvfs(QFile::encodeName(folder).constData(), &fileSystem) == 0
        ? qint64(fileSystem.f_bavail) * qint64(fileSystem.f_frsize)
        : -1;
}

// Takes the folder's free space down to the given bytes, with a file of zeros: a file system in
// memory keeps no block for a hole.
static bool fillUntilFree(const QString &folder, qint64 free)
{
    QFile filler(folder + "/filler");
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray block(4096, '\0');
    for (qint64 left = freeSpace(folder) - free; left > 0; left -= block.size()) {
        if (filler.write(block) != block.size())
            return false;
    }
    return filler.flush() && freeSpace(folder) == free;
}

void CheckTest::checkTellsTheSpaceTheRunNeeds_data()
{
    // data.db's lookup table doctor holds enough rows that its rebuild needs more than
    // profile.db's.
    QTest::addColumn<bool>("largeData");
    // The free space beyond what the check found the run to need, in bytes.
    QTest::addColumn<qint64>("spare");
    // The database that the free space is short for, if any.
    QTest::addColumn<QString>("failing");
    // The folder of the databases, in the workspace.
    QTest::addColumn<QString>("subfolder");

    const qint64 pages = 256 << 10;
    QTest::newRow("a little more free space than the run needs")
        << false << pages << QString() << QString();
    QTest::newRow("a little less free space than profile.db's rebuild needs")
        << false << -pages << "profile.db" << QString();
    QTest::newRow("a little more free space than data.db needs once profile.db has grown")
        << true << pages << QString() << QString();
    QTest::newRow("a little less free space than data.db needs once profile.db has grown")
        << true << -pages << "data.db" << QString();
    // The folder to free space in is named whole, however long its name.
    QTest::newRow("a little less free space, in a folder with a long name")
        << false << -pages << "profile.db"
        << "the databases of the analyser workstation, kept here since its installation in 2019";
}

// On a small file system, the check tells what a run then finds: it needs the space the check
// named, within a few pages, and fails with a full disk without it. The tables are rebuilt, so
// that each file grows by their rows and its journal holds them as well; what profile.db grew
// stays when data.db's turn comes.
void CheckTest::checkTellsTheSpaceTheRunNeeds()
{
    QFETCH(bool, largeData);
    QFETCH(qint64, spare);
    QFETCH(QString, failing);
    QFETCH(QString, subfolder);
    const int status = failing.isEmpty() ? 0 : 1;

    if (geteuid() != 0)
        QSKIP("only root may mount a file system");
    Workspace workspace(subfolder);
    const QString folder = QFileInfo(workspace.path(".")).canonicalFilePath();
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=48m", "tmpfs", folder}) != 0)
        QSKIP("no tmpfs can be mounted here");
    struct Unmount
    {
        QString point;
        ~Unmount() { QProcess::execute("umount", {point}); }
    } unmount{folder};
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    SQL_EXEC(workspace.path("profile.db"),
             {"with recursive n(i) as (select 1 union all select i + 1 from n where i < 30000) "
              "insert into user select 100 + i, 'user ' || i, hex(randomblob(60)), 1 from n"});
    if (largeData)
        SQL_EXEC(workspace.path("data.db"),
                 {"with recursive n(i) as (select 1 union all select i + 1 from n where i < 40000) "
                  "insert into doctor select 1000 + i, 'd' || i, hex(randomblob(80)) from n"});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUPDATE_REBUILD_TABLES", "1");
    workspace.setEnvironment(environment);

    const qint64 free = freeSpace(folder);
    QCOMPARE(workspace.run({"--check", "--json", "../measure.log"}), 0);
    const QJsonObject measured = QJsonDocument::fromJson(workspace.output()).object();
    QCOMPARE(qint64(measured.value("spaceFree").toDouble()), free);
    const qint64 needed = qint64(measured.value("spaceNeeded").toDouble());
    QVERIFY2(needed > QFileInfo(workspace.path(largeData ? "data.db" : "profile.db")).size(),
             qPrintable(QString::number(needed)));

    QVERIFY(fillUntilFree(folder, (needed + spare) / 4096 * 4096));
    const QMap<QString, QByteArray> before = folderContents(folder);
    QCOMPARE(workspace.run({"--check", "--json", "../check.log"}), status);
    const QJsonObject report = QJsonDocument::fromJson(workspace.output()).object();
    QCOMPARE(qint64(report.value("spaceNeeded").toDouble()), needed);
    QCOMPARE(qint64(report.value("spaceFree").toDouble()), freeSpace(folder));
    const QJsonArray databases = report.value("databases").toArray();
    for (int i = 0; i < 2; ++i) {
        const QJsonObject database = databases.at(i).toObject();
        const bool short_ = database.value("file").toString() == failing;
        QCOMPARE(database.value("spaceFree"), report.value("spaceFree"));
        QCOMPARE(database.value("cause").toString(), QString(short_ ? "disk-full" : ""));
        if (short_)
            QVERIFY2(QRegularExpression("^free [0-9.]+ kB more in "
                                        + QRegularExpression::escape(folder)
                                        + ", then run dbupdate again$")
                         .match(database.value("nextStep").toString())
                         .hasMatch(),
                     qPrintable(database.value("nextStep").toString()));
    }

    QCOMPARE(workspace.run({"--check", "../lines.log"}), status);
    const QStringList lines = QString::fromLocal8Bit(workspace.output()).split('\n');
    const QString figures = "needs [0-9.]+ MB free at its peak,";
    for (int i = 0; i < 2; ++i) {
        const QString file = ::databases.at(i);
        const QString expected = file == failing
            ? "would fail: it " + figures + " and [0-9.]+ MB are free"
            : "would be upgraded to version 2; " + figures + " [0-9.]+ MB free";
        QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(file) + "  version 0  "
                                    + expected + "$")
                     .match(lines.at(i))
                     .hasMatch(),
                 qPrintable(lines.at(i)));
    }
    const QRegularExpressionMatch folderLine
        = QRegularExpression("^folder  " + QRegularExpression::escape(folder)
                             + "  needs ([0-9.]+) MB free at its peak, ([0-9.]+) MB free(; free "
                               "[0-9.]+ kB more in "
                             + QRegularExpression::escape(folder) + ")?$")
              .match(lines.at(3));
    QVERIFY2(folderLine.hasMatch(), qPrintable(lines.at(3)));
    // To a tenth of a megabyte: the space needed never less than the run needs, the free space
    // never more than there is.
    const qint64 tenth = 100000;
    const qint64 neededShown = qRound64(folderLine.captured(1).toDouble() * 10) * tenth;
    const qint64 freeShown = qRound64(folderLine.captured(2).toDouble() * 10) * tenth;
    QVERIFY2(neededShown >= needed && neededShown - needed < tenth, qPrintable(lines.at(3)));
    QVERIFY2(freeShown <= freeSpace(folder) && freeSpace(folder) - freeShown < tenth,
             qPrintable(lines.at(3)));
    QCOMPARE(lines.at(3).contains("more in"), status != 0);
    // The log gives the folder's figures too, as a failure where they fall short.
    const QString log = QString::fromUtf8(workspace.readFile("../lines.log"));
    QVERIFY2(log.contains(
                 QString("\n%1: the upgrade of %2 ").arg(status == 0 ? "Debug" : "Critical", folder)
                 + lines.at(3).section("  ", 2)),
             qPrintable(log));
    QCOMPARE(folderContents(folder), before);

    // The run meets what the check foretold, and leaves the database it failed as it was.
    QCOMPARE(workspace.run({"../run.log"}), status);
    if (status != 0) {
        const QByteArray log = workspace.readFile("../run.log");
        QVERIFY2(log.contains("Critical: " + failing.toUtf8() + ": not upgraded"), log.constData());
        QVERIFY2(log.contains("the disk is full"), log.constData());
        QCOMPARE(workspace.readFile(failing), before.value(failing));
    }
}

QTEST_GUILESS_MAIN(CheckTest)
#include "tst_check.moc"
