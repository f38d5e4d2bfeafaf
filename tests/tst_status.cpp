#include "testsupport.h"

#include <memory>

class StatusTest : public QObject
{
    Q_OBJECT

private slots:
    void statusReadsEachVersionAndTouchesNothing_data();
    void statusReadsEachVersionAndTouchesNothing();
};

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
    // A reader that took SQLite's lock would wait for the writer, and then fail.
    QTest::newRow("data.db held by another program's exclusive lock")
        << "locked"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version 1"} << 0;
}

void StatusTest::statusReadsEachVersionAndTouchesNothing()
{
    QFETCH(QString, situation);
    QFETCH(QStringList, lines);
    QFETCH(int, status);

    Workspace workspace;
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
    // Read before the writer takes its lock: closing any descriptor of the file would drop it.
    const QMap<QString, QByteArray> before = folderContents(workspace.path("."));
    std::unique_ptr<OtherProgram> writer;
    if (situation == "locked")
        writer = std::make_unique<OtherProgram>(workspace.path("data.db"),
                                                QStringList{"begin exclusive"});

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
        const QString state = lines.at(i).section("  ", 1);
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
    }
    QCOMPARE(folderContents(workspace.path(".")), before);
}

QTEST_GUILESS_MAIN(StatusTest)
#include "tst_status.moc"
