#include "testsupport.h"

class ProgressTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void progressLineIsShownOnATerminalOnly_data();
    void progressLineIsShownOnATerminalOnly();

private:
    // Far more than a second of steps: the upgrade copies every user.
    Workspace m_large;
};

void ProgressTest::initTestCase()
{
    QVERIFY(m_large.loadVersion0Samples().isEmpty());
    SQL_EXEC(m_large.path("profile.db"),
             {"with recursive n(i) as (select 1 union all select i + 1 from n where i < 400000) "
              "insert into user select 100 + i, 'user ' || i, hex(randomblob(60)), 1 from n"});
}

void ProgressTest::progressLineIsShownOnATerminalOnly_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("a terminal, with a log") << true << QStringList{"update.log"};
    // The log's entries then go to the terminal: each on a line of its own, after the erase.
    QTest::newRow("a terminal, without a log") << true << QStringList();
    QTest::newRow("no terminal") << false << QStringList{"update.log"};
}

// The line names the database and its step, is rewritten in place, and is erased before anything
// else is written and at the end; the log never holds it.
void ProgressTest::progressLineIsShownOnATerminalOnly()
{
    QFETCH(bool, terminal);
    QFETCH(QStringList, arguments);

    Workspace workspace;
    for (const QString &file : {"profile.db", "data.db"})
        QVERIFY(QFile::copy(m_large.path(file), workspace.path(file)));
    // A change of user's definition in place can take less than the second after which the line
    // is shown; the rebuild copies every user.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUPDATE_REBUILD_TABLES", "1");
    workspace.setEnvironment(environment);
    // script runs the tool on a pseudo-terminal of its own and copies what it writes there.
    const QString command = (QStringList(DBUPDATE_PATH) + arguments).join(QChar(0x20));
    const int status = terminal ? workspace.run({"-qfec", command, "/dev/null"}, "script")
                                : workspace.run(arguments);
    QCOMPARE(status, 0);

    const QByteArray shown = terminal ? workspace.output() : workspace.errors();
    const QRegularExpression line("\r\033\\[Kprofile\\.db: upgrade steps, step (\\d+) of (\\d+)");
    QRegularExpressionMatchIterator lines = line.globalMatch(QString::fromUtf8(shown));
    QCOMPARE(lines.hasNext(), terminal);
    while (lines.hasNext()) {
        const QRegularExpressionMatch match = lines.next();
        QVERIFY(match.captured(1).toInt() >= 1);
        QVERIFY(match.captured(1).toInt() <= match.captured(2).toInt());
    }
    for (const QByteArray &text : shown.split('\n')) {
        const int progress = text.lastIndexOf("upgrade steps, step");
        QVERIFY2(progress < 0 || text.indexOf("\r\033[K", progress) >= 0,
                 qPrintable("not erased: " + QString::fromUtf8(text)));
    }
    QVERIFY(!workspace.log().contains("upgrade steps, step"));
    // The run's own entries still reach the log, or the terminal without one.
    const QByteArray entries = arguments.isEmpty() ? shown : workspace.log();
    QVERIFY2(entries.contains("profile.db: upgraded from version 0 to version 2"),
             entries.constData());
}

QTEST_GUILESS_MAIN(ProgressTest)
#include "tst_progress.moc"
