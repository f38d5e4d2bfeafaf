#include "testsupport.h"

#include <memory>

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
             {"with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000000) "
              "insert into user select 100 + i, 'user ' || i, hex(randomblob(60)), 1 from n"});
}

// What the terminal shows between two erases and is no message: a message ends its line.
static QStringList progressLines(const QByteArray &shown)
{
    QStringList lines;
    for (const QByteArray &text : shown.split('\r')) {
        if (text.startsWith("\033[K") && text.size() > 3 && !text.contains('\n'))
            lines << QString::fromUtf8(text.mid(3));
    }
    return lines;
}

void ProgressTest::progressLineIsShownOnATerminalOnly_data()
{
    QTest::addColumn<bool>("terminal");
    // The terminal's width, where the test sets one.
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("arguments");
    // data.db is held by another program, this test, for the whole run.
    QTest::addColumn<bool>("dataLocked");
    // What one of the lines says; PID stands for the test's own pid.
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("status");

    const QString copying = "profile\\.db: copying user, (\\d+ k|1 M) of 1 M rows";
    QTest::newRow("a terminal, with a log")
        << true << 0 << QStringList{"update.log"} << false << copying << 0;
    // The log's entries then go to the terminal: each on a line of its own, after the erase.
    QTest::newRow("a terminal, without a log")
        << true << 0 << QStringList() << false << copying << 0;
    QTest::newRow("no terminal") << false << 0 << QStringList{"update.log"} << false << QString()
                                 << 0;
    // A line as wide as the terminal would wrap, and each redraw would leave a row behind.
    QTest::newRow("a narrow terminal") << true << 30 << QStringList{"update.log"} << false
                                       << "profile\\.db: copying user, \\d+" << 0;
    QTest::newRow("a lock wait")
        << true << 0 << QStringList{"update.log"} << true
        << "waiting for pid PID \\(tst_progress\\) to release data\\.db, [1-4] of 5 s" << 1;
}

// The line names the database and what it does or waits for, is rewritten in place, fits the
// terminal, and is erased before anything else is written and at the end; the log never holds
// it.
void ProgressTest::progressLineIsShownOnATerminalOnly()
{
    QFETCH(bool, terminal);
    QFETCH(int, columns);
    QFETCH(QStringList, arguments);
    QFETCH(bool, dataLocked);
    QFETCH(QString, line);
    QFETCH(int, status);

    Workspace workspace;
    for (const QString &file : {"profile.db", "data.db"})
        QVERIFY(QFile::copy(m_large.path(file), workspace.path(file)));
    std::unique_ptr<OtherProgram> analyser;
    if (dataLocked)
        analyser = std::make_unique<OtherProgram>(workspace.path("data.db"),
                                                  QStringList{"begin immediate"});
    // script runs the tool on a pseudo-terminal of its own and copies what it writes there.
    QString command = (QStringList(DBUPDATE_PATH) + arguments).join(QChar(0x20));
    if (columns > 0)
        command = QString("stty cols %1 && %2").arg(columns).arg(command);
    const int exitStatus = terminal ? workspace.run({"-qfec", command, "/dev/null"}, "script")
                                    : workspace.run(arguments);
    analyser.reset();
    QCOMPARE(exitStatus, status);

    const QByteArray shown = terminal ? workspace.output() : workspace.errors();
    const QStringList lines = progressLines(shown);
    QCOMPARE(!lines.isEmpty(), terminal);
    const QRegularExpression expected(
        "^" + QString(line).replace("PID", QString::number(QCoreApplication::applicationPid()))
        + "$");
    bool found = false;
    int widest = 0;
    for (const QString &text : lines) {
        found = found || expected.match(text).hasMatch();
        widest = qMax(widest, int(text.size()));
    }
    // Each line would be wider: it is cut to leave the last column free, and no shorter.
    if (columns > 0)
        QCOMPARE(widest, columns - 1);
    QVERIFY2(found == terminal, qPrintable(lines.join('\n')));
    // What the terminal keeps of each of its lines is what follows the line's last erase.
    const QRegularExpression progress("^((profile|data|qc)\\.db: (damage check|upgrade steps|"
                                      "copying|waiting for the damage check|committing)|waiting "
                                      "for )");
    for (const QByteArray &text : shown.split('\n')) {
        const QString kept = QString::fromUtf8(text.mid(text.lastIndexOf("\r\033[K") + 1));
        QVERIFY2(!progress.match(kept.mid(kept.startsWith("\033[K") ? 3 : 0)).hasMatch(),
                 qPrintable("not erased: " + kept));
    }
    QVERIFY(!workspace.log().contains("copying user"));
    QVERIFY(!workspace.log().contains("waiting for"));
    // The run's own entries still reach the log, or the terminal without one.
    const QByteArray entries = arguments.isEmpty() ? shown : workspace.log();
    QVERIFY2(entries.contains("profile.db: upgraded from version 0 to version 2"),
             entries.constData());
}

QTEST_GUILESS_MAIN(ProgressTest)
#include "tst_progress.moc"
