#include "testsupport.h"

#include <csignal>
#include <memory>

class StatusTest : public QObject
{
    Q_OBJECT

private slots:
    void statusReadsEachVersionAndTouchesNothing_data();
    void statusReadsEachVersionAndTouchesNothing();
};

// Whether the journal begins with its header: SQLite writes it once the journal is synced, before
// it writes any page of the database itself.
static bool headerWritten(const QString &journal)
{
    QFile file(journal);
    return file.open(QIODevice::ReadOnly) && file.size() > 512 && file.read(1) != QByteArray(1, 0);
}

// The sqlite3 shell is killed in the middle of a transaction, once it has written some of it to
// the database: the transaction's journal stays behind, for the next reader to play back.
static void killInTheMiddleOfATransaction(const QString &database, const QString &journal,
                                          const QByteArray &statements)
{
    QProcess shell;
    shell.start("sqlite3", {database});
    QVERIFY(shell.waitForStarted());
    shell.write(statements);
    QTRY_VERIFY_WITH_TIMEOUT(headerWritten(journal), 10000);
    kill(pid_t(shell.processId()), SIGKILL);
    QVERIFY(shell.waitForFinished());
}

void StatusTest::statusReadsEachVersionAndTouchesNothing_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("status");

    QTest::newRow("the samples at version 0")
        << "samples"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version 1"} << 0;
    QTest::newRow("upgraded, qc.db missing")
        << "upgraded" << QStringList{"profile.db  version 2", "data.db  version 2", "qc.db  absent"}
        << 0;
    QTest::newRow("data.db no database")
        << "garbage"
        << QStringList{"profile.db  version 0", "data.db  version unknown", "qc.db  version 1"}
        << 1;
    // As in a run, where it has no upgrade steps and fails nothing.
    QTest::newRow("qc.db no database")
        << "qc garbage"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version unknown"}
        << 0;
    QTest::newRow("an empty version table, as a run reads it")
        << "no version row"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version 1"} << 0;
    QTest::newRow("data.db a folder")
        << "folder"
        << QStringList{"profile.db  version 0", "data.db  version unknown", "qc.db  version 1"}
        << 1;
    // Characters that a URI gives a meaning of their own.
    QTest::newRow("a folder whose name holds %, ? and #")
        << "odd folder"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version 1"} << 0;
    // A reader that took SQLite's lock would wait for the writer, and then fail.
    QTest::newRow("data.db held by another program's exclusive lock")
        << "locked"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version 1"} << 0;
    const QString interrupted = "  a run was interrupted; the next run restores it first";
    QTest::newRow("profile.db's journal left by a killed writer")
        << "killed"
        << QStringList{"profile.db  version 0" + interrupted, "data.db  version 0",
                       "qc.db  version 1"}
        << 0;
    QTest::newRow("data.db's write-ahead log left by a killed writer")
        << "killed in wal mode"
        << QStringList{"profile.db  version 0", "data.db  version 0" + interrupted,
                       "qc.db  version 1"}
        << 0;
    // A journal that SQLite keeps after each commit begins with zeroes: nothing to play back.
    QTest::newRow("data.db's journal kept after a commit")
        << "persisted"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version 1"} << 0;
    // The journal of a transaction under way is no run's that was cut short.
    QTest::newRow("data.db's journal of another program's transaction under way")
        << "writing"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version 1"} << 0;
}

void StatusTest::statusReadsEachVersionAndTouchesNothing()
{
    QFETCH(QString, situation);
    QFETCH(QStringList, lines);
    QFETCH(int, status);
    const QString interrupted = "  a run was interrupted; the next run restores it first";

    Workspace workspace(situation == "odd folder" ? "lab 100% ?x=1#2" : QString());
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    if (situation == "upgraded") {
        QCOMPARE(workspace.run(), 0);
        QVERIFY(QFile::remove(workspace.path("qc.db")));
        QVERIFY(QFile::remove(workspace.path("update.log")));
    }
    if (situation.endsWith("garbage")) {
        QFile garbage(workspace.path(situation == "garbage" ? "data.db" : "qc.db"));
        QVERIFY(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
        garbage.write(QByteArray(4096, 'x'));
    }
    if (situation == "no version row")
        SQL_EXEC(workspace.path("profile.db"), {"create table version(version integer)"});
    if (situation == "folder") {
        QVERIFY(QFile::remove(workspace.path("data.db")));
        QVERIFY(QDir().mkdir(workspace.path("data.db")));
    }
    if (situation == "killed")
        killInTheMiddleOfATransaction(workspace.path("profile.db"),
                                      workspace.path("profile.db-journal"),
                                      "pragma cache_size = 2;\nbegin;\ndelete from profile;\n"
                                      "delete from reagent;\n");
    if (situation == "killed in wal mode")
        killInTheMiddleOfATransaction(workspace.path("data.db"), workspace.path("data.db-wal"),
                                      "pragma journal_mode = wal;\ndelete from patient;\n");
    if (situation == "persisted") {
        SQL_EXEC(workspace.path("data.db"),
                 {"pragma journal_mode = persist", "delete from patient"});
        QVERIFY(QFileInfo(workspace.path("data.db-journal")).size() > 0);
    }
    // Read before the writer takes its lock: closing any descriptor of the file would drop it.
    const QMap<QString, QByteArray> before = folderContents(workspace.path("."));
    std::unique_ptr<OtherProgram> writer;
    if (situation == "locked")
        writer = std::make_unique<OtherProgram>(workspace.path("data.db"),
                                                QStringList{"begin exclusive"});
    if (situation == "writing") {
        writer = std::make_unique<OtherProgram>(
            workspace.path("data.db"),
            QStringList{"pragma cache_size = 2", "begin immediate", "delete from patient",
                        "delete from result", "delete from department"});
        QVERIFY(headerWritten(workspace.path("data.db-journal")));
    }

    const int exitStatus = workspace.run({"--status"});
    QCOMPARE(exitStatus, status);
    QCOMPARE(QString::fromLocal8Bit(workspace.output()), lines.join('\n') + '\n');
    QCOMPARE(workspace.errors(), QByteArray());

    // The same versions in the JSON document: a number, or null where there is none to read.
    QCOMPARE(workspace.run({"--status", "--json"}), status);
    writer.reset();
    const QJsonObject report = QJsonDocument::fromJson(workspace.output()).object();
    QCOMPARE(report.value("mode").toString(), QString("status"));
    QCOMPARE(report.value("exitStatus").toInt(-1), status);
    const QJsonArray databases = report.value("databases").toArray();
    QCOMPARE(databases.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        const QJsonObject database = databases.at(i).toObject();
        const QString state = lines.at(i).section("  ", 1, 1);
        QCOMPARE(database.value("file").toString(), lines.at(i).section("  ", 0, 0));
        QCOMPARE(database.value("existed").toBool(), state != "absent");
        QCOMPARE(database.value("versionBefore").isNull(),
                 !state.contains(QRegularExpression("\\d")));
        if (!database.value("versionBefore").isNull())
            QCOMPARE("version " + QString::number(database.value("versionBefore").toInt()), state);
        const QString result = state == "absent" ? "absent"
            : state == "version unknown"         ? "unreadable"
            : i == 2                             ? "no-steps"
            : state == "version 2"               ? "current"
                                                 : "would-upgrade";
        QCOMPARE(database.value("result").toString(), result);
        QCOMPARE(database.value("interrupted").toBool(), lines.at(i).endsWith(interrupted));
    }
    QCOMPARE(folderContents(workspace.path(".")), before);
}

QTEST_GUILESS_MAIN(StatusTest)
#include "tst_status.moc"
