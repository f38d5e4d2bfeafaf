#include "testslice.h"
#include "testsupport.h"

#include <csignal>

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

    QTest::newRow("version-0 samples")
        << QStringList() << 0
        << QStringList{"profile.db  version 0  would be upgraded to version 2",
                       "data.db  version 0  would be upgraded to version 2",
                       "qc.db  version 1  has no upgrade steps"}
        << "Debug: data.db: would be upgraded from version 0 to version 2";
    QTest::newRow("version 2")
        << QStringList{"upgraded"} << 0
        << QStringList{"profile.db  version 2  would stay at version 2; a run would refresh the "
                       "settings",
                       "data.db  version 2  would stay at version 2",
                       "qc.db  version 1  has no upgrade steps"}
        << "Debug: profile.db: already at version 2; a run would refresh the settings";
    QTest::newRow("refused user copy")
        << QStringList{"refused"} << 1
        << QStringList{"profile.db  version 0  would fail: the row with id 12 of table user was "
                       "refused",
                       "data.db  version 0  would be upgraded to version 2",
                       "qc.db  version 1  has no upgrade steps"}
        << "Critical: profile.db: would not be upgraded";
    QTest::newRow("damaged data.db")
        << QStringList{"damaged"} << 1
        << QStringList{"profile.db  version 0  would be upgraded to version 2",
                       "data.db  version 0  would fail: it is damaged",
                       "qc.db  version 1  has no upgrade steps"}
        << "Critical: data.db: would not be upgraded";
    // profile.db's steps run beside its checks: the version told is the one before them.
    QTest::newRow("damaged profile.db")
        << QStringList{"damaged profile"} << 1
        << QStringList{"profile.db  version 0  would fail: it is damaged",
                       "data.db  version 0  would be upgraded to version 2",
                       "qc.db  version 1  has no upgrade steps"}
        << "Critical: profile.db: would not be upgraded: it is damaged";
    // The program that holds the lock is this test; PID stands for its pid.
    QTest::newRow("data.db locked by another program")
        << QStringList{"locked"} << 1
        << QStringList{"profile.db  version 0  would be upgraded to version 2",
                       "data.db  version 0  would fail: the program tst_check (pid PID) holds "
                       "data.db",
                       "qc.db  version 1  has no upgrade steps"}
        << "Critical: data.db: would not be upgraded: the program tst_check (pid PID) holds data.db "
           "(it stayed locked for 5 s); close it, then run dbupdate again";
    QTest::newRow("missing qc.db") << QStringList{"no qc"} << 0
                                   << QStringList{"profile.db  version 0  would be upgraded to "
                                                  "version 2",
                                                  "data.db  version 0  would be upgraded to "
                                                  "version 2",
                                                  "qc.db  absent  a run would create it"}
                                   << "Debug: qc.db does not exist; a run would create it";
    QTest::newRow("profile.db at a later version")
        << QStringList{"upgraded", "version 3"} << 0
        << QStringList{"profile.db  version 3  would be upgraded to version 2",
                       "data.db  version 2  would stay at version 2",
                       "qc.db  version 1  has no upgrade steps"}
        << "Debug: profile.db: would be upgraded from version 3 to version 2";
    QTest::newRow("data.db a text file")
        << QStringList{"text data"} << 1
        << QStringList{"profile.db  version 0  would be upgraded to version 2",
                       "data.db  version unknown  would fail: it is not a database",
                       "qc.db  version 1  has no upgrade steps"}
        << "Critical: data.db: would not be upgraded: it is not a database";
    // It fails no check, as it fails no run.
    QTest::newRow("qc.db no database")
        << QStringList{"text qc"} << 0
        << QStringList{"profile.db  version 0  would be upgraded to version 2",
                       "data.db  version 0  would be upgraded to version 2",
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
    QCOMPARE(QString::fromLocal8Bit(checked.output()), output.join('\n') + '\n');
    QVERIFY2(checked.readFile("check.log").startsWith("Debug: dbupdate 2.0 started a check "),
             checked.readFile("check.log").constData());
    QVERIFY2(withoutTimes(checked.readFile("check.log")).contains("\n" + entry),
             checked.readFile("check.log").constData());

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
        QCOMPARE(QString::fromLocal8Bit(workspace.output()),
                 "profile.db  version 0  would be upgraded to version 2; a run had been "
                 "interrupted, and the check restored it first, as any run would\n"
                 "data.db  version 0  would be upgraded to version 2\n"
                 "qc.db  version 1  has no upgrade steps\n");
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

QTEST_GUILESS_MAIN(CheckTest)
#include "tst_check.moc"
