#include "testsupport.h"

#include <csignal>
#include <functional>
#include <memory>
#include <sys/types.h>

class ProgressTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void progressLineIsShownOnATerminalOnly_data();
    void progressLineIsShownOnATerminalOnly();
    void readShareOfTheChecksThatBeganEarlyIsShown();
    void readShareOfAnotherDatabaseIsNotShown();
    void stopOnATerminalIsAStopLikeAnyOther();

private:
    // Far more than a second of steps: the upgrade copies every user.
    Workspace m_large;
    // A data.db of several pieces of the read-ahead's buffer.
    Workspace m_largeData;
};

void ProgressTest::initTestCase()
{
    QVERIFY(m_large.loadVersion0Samples().isEmpty());
    SQL_EXEC(m_large.path("profile.db"),
             {"with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000000) "
              "insert into user select 100 + i, 'user ' || i, hex(randomblob(60)), 1 from n"});
    QVERIFY(m_largeData.loadVersion0Samples().isEmpty());
    SQL_EXEC(m_largeData.path("data.db"),
             {"with recursive n(i) as (select 1 union all select i + 1 from n where i < 30000) "
              "insert into patient(id, name, bedNo) select 1000 + i, 'patient ' || i, "
              "hex(randomblob(100)) from n"});
    QVERIFY(QFileInfo(m_largeData.path("data.db")).size() > 3 << 20);
}

// What the terminal shows between two erases and is no message: a message ends its line, which
// the terminal shows as a carriage return and a line feed.
static QStringList progressLines(const QByteArray &shown)
{
    QStringList lines;
    const QList<QByteArray> pieces = shown.split('\r');
    for (int i = 0; i < pieces.size(); ++i) {
        const QByteArray &text = pieces.at(i);
        const bool endsALine = i + 1 < pieces.size() && pieces.at(i + 1).startsWith('\n');
        if (text.startsWith("\033[K") && text.size() > 3 && !text.contains('\n') && !endsALine)
            lines << QString::fromUtf8(text.mid(3));
    }
    return lines;
}

void ProgressTest::progressLineIsShownOnATerminalOnly_data()
{
    // Whether standard error is a terminal.
    QTest::addColumn<bool>("terminal");
    // The terminal's width, where the test sets one.
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("arguments");
    // A redirection of the run's output on the terminal, to the file output.txt.
    QTest::addColumn<QString>("redirection");
    // data.db is held by another program, this test, for the whole run.
    QTest::addColumn<bool>("dataLocked");
    // What one of the lines says; PID stands for the test's own pid.
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("status");

    const QStringList log{"update.log"};
    const QString copying = "profile\\.db: copying user, (\\d+ k|1 M) of 1 M rows";
    QTest::newRow("a terminal, with a log")
        << true << 0 << log << QString() << false << copying << 0;
    // The log's entries then go to the terminal: each on a line of its own, after the erase.
    QTest::newRow("a terminal, without a log")
        << true << 0 << QStringList() << QString() << false << copying << 0;
    QTest::newRow("no terminal") << false << 0 << log << QString() << false << QString() << 0;
    QTest::newRow("a terminal as standard error, standard output redirected")
        << true << 0 << log << "> output.txt" << false << copying << 0;
    QTest::newRow("a terminal as standard output, standard error redirected")
        << false << 0 << log << "2> output.txt" << false << QString() << 0;
    // A line as wide as the terminal would wrap, and each redraw would leave a row behind.
    QTest::newRow("a narrow terminal")
        << true << 30 << log << QString() << false << "profile\\.db: copying user, \\d+" << 0;
    QTest::newRow("a lock wait")
        << true << 0 << log << QString() << true
        << "waiting for pid PID \\(tst_progress\\) to release data\\.db, [1-4] of 5 s" << 1;
    QTest::newRow("a lock wait that the caller set")
        << true << 0 << QStringList{"--wait", "2", "update.log"} << QString() << true
        << "waiting for pid PID \\(tst_progress\\) to release data\\.db, 1 of 2 s" << 1;
}

// The line names the database and what it does or waits for, is rewritten in place, fits the
// terminal, and is erased before anything else is written and at the end; the log never holds
// it.
void ProgressTest::progressLineIsShownOnATerminalOnly()
{
    QFETCH(bool, terminal);
    QFETCH(int, columns);
    QFETCH(QStringList, arguments);
    QFETCH(QString, redirection);
    QFETCH(bool, dataLocked);
    QFETCH(QString, line);
    QFETCH(int, status);

    Workspace workspace;
    for (const QString &file : {"profile.db", "data.db"})
        QVERIFY(QFile::copy(m_large.path(file), workspace.path(file)));
    // A change of user's definition in place can take less than the second after which the line
    // is shown; the rebuild copies every user.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUPDATE_REBUILD_TABLES", "1");
    workspace.setEnvironment(environment);
    std::unique_ptr<OtherProgram> analyser;
    if (dataLocked)
        analyser = std::make_unique<OtherProgram>(workspace.path("data.db"),
                                                  QStringList{"begin immediate"});
    QString command
        = (QStringList(DBUPDATE_PATH) + arguments + QStringList(redirection)).join(QChar(0x20));
    if (columns > 0)
        command = QString("stty cols %1 && %2").arg(columns).arg(command);
    const int exitStatus = terminal || !redirection.isEmpty()
        ? workspace.run(onATerminal(command), "script")
        : workspace.run(arguments);
    analyser.reset();
    QCOMPARE(exitStatus, status);

    const QByteArray shown = redirection.startsWith("2>") ? workspace.readFile("output.txt")
        : terminal                                        ? workspace.output()
                                                          : workspace.errors();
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

// The preload holds data.db's read-ahead at each piece of a megabyte from the second on.
static const qint64 pieceSize = 1 << 20;

static QString heldFlag(const Workspace &workspace)
{
    return workspace.path("../paused");
}

// Starts dbupdate on a terminal of its own in the workspace, with data.db's read-ahead held.
static void startWithTheReadAheadHeld(QProcess &process, const Workspace &workspace)
{
    QProcessEnvironment environment
        = holdingEnvironment(READAHEADPAUSE_PATH, workspace.path("data.db"), heldFlag(workspace));
    environment.insert("DBUPDATE_PAUSE_OFFSET", QString::number(pieceSize));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workspace.path("."));
    process.start("script", onATerminal(QString(DBUPDATE_PATH) + " update.log"));
}

// The first progress line drawn from now on that the pattern matches and the predicate accepts;
// empty when none comes within 30 s.
static QString nextLine(QProcess &process, const QString &pattern,
                        const std::function<bool(const QString &)> &accepts)
{
    const QRegularExpression drawn("\r\033\\[K(" + pattern + ")");
    process.readAllStandardOutput();
    QByteArray shown;
    QElapsedTimer waiting;
    waiting.start();
    while (waiting.elapsed() < 30000) {
        process.waitForReadyRead(100);
        shown += process.readAllStandardOutput();
        QRegularExpressionMatchIterator lines = drawn.globalMatch(QString::fromUtf8(shown));
        while (lines.hasNext()) {
            const QString line = lines.next().captured(1);
            if (accepts(line))
                return line;
        }
    }
    return QString();
}

// The exit status, once every held read has been let go on.
static int finishHeld(QProcess &process, const Workspace &workspace)
{
    while (!process.waitForFinished(10))
        QFile::remove(heldFlag(workspace));
    return process.exitCode();
}

// data.db's checks begin during profile.db's turn and go on into data.db's; while its turn waits
// for them, the line tells how far they have read the file.
void ProgressTest::readShareOfTheChecksThatBeganEarlyIsShown()
{
    Workspace workspace("work");
    for (const QString &file : {"profile.db", "data.db"})
        QVERIFY(QFile::copy(m_largeData.path(file), workspace.path(file)));
    const QString line
        = QString("data.db: damage check, %1% of the file read")
              .arg(2 * pieceSize * 100 / QFileInfo(workspace.path("data.db")).size());
    QProcess process;
    startWithTheReadAheadHeld(process, workspace);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(heldFlag(workspace)), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(workspace.log().contains("\nDebug: data.db: upgrade begins\n"), 10000);
    QVERIFY(QFile::remove(heldFlag(workspace)));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(heldFlag(workspace)), 10000);
    QCOMPARE(nextLine(process, "data\\.db: damage check, \\d+% of the file read",
                      [&](const QString &shown) { return shown == line; }),
             line);
    QCOMPARE(finishHeld(process, workspace), 0);
}

// While profile.db's turn waits for another program's lock, data.db is read by its checks; the
// line of profile.db's turn is profile.db's own, whose checks have read nothing yet.
void ProgressTest::readShareOfAnotherDatabaseIsNotShown()
{
    Workspace workspace("work");
    for (const QString &file : {"profile.db", "data.db"})
        QVERIFY(QFile::copy(m_largeData.path(file), workspace.path(file)));
    OtherProgram writer(workspace.path("profile.db"), {"begin immediate"});
    QProcess process;
    startWithTheReadAheadHeld(process, workspace);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(heldFlag(workspace)), 10000);
    // What profile.db waits for is shown, not the share of data.db that its checks have read.
    const QString waiting
        = QString("waiting for pid %1 \\(tst_progress\\) to release profile\\.db, "
                  "\\d of 5 s")
              .arg(QCoreApplication::applicationPid());
    QVERIFY(!nextLine(process, waiting, [](const QString &) { return true; }).isEmpty());
    writer.release();
    QCOMPARE(finishHeld(process, workspace), 0);
}

// Ctrl-C on the terminal, while the progress line's thread runs beside the run: a preload holds
// data.db's checks as they open the file, so that the signal comes before any database's turn.
void ProgressTest::stopOnATerminalIsAStopLikeAnyOther()
{
    Workspace workspace("work");
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    const QMap<QString, QByteArray> before = folderContents(workspace.path("."));
    const QString paused = workspace.path("../paused");
    QProcess process;
    process.setProcessEnvironment(
        holdingEnvironment(OPENPAUSE_PATH, workspace.path("data.db"), paused));
    process.setWorkingDirectory(workspace.path("."));
    process.start("script", onATerminal("echo $$ > ../pid; exec " DBUPDATE_PATH " update.log"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(paused), 10000);
    const qint64 pid = workspace.readFile("../pid").trimmed().toLongLong();
    QVERIFY(pid > 0);
    kill(pid_t(pid), SIGINT);
    // Taken by the run's own watch, or by nobody: the stop goes on once the preload lets it.
    QTRY_VERIFY_WITH_TIMEOUT(!signalPending(pid, SIGINT), 10000);
    QVERIFY(QFile::remove(paused));
    QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(30000));

    QVERIFY2(withoutTimes(workspace.log())
                 .contains("\nDebug: profile.db, data.db, qc.db: not opened, since the run was "
                           "stopped by SIGINT\nDebug: dbupdate was stopped by SIGINT and ends by "
                           "it after "),
             workspace.log().constData());
    QMap<QString, QByteArray> after = folderContents(workspace.path("."));
    after.remove("update.log");
    QCOMPARE(after, before);
}

QTEST_GUILESS_MAIN(ProgressTest)
#include "tst_progress.moc"
