#include "testsupport.h"

#include <csignal>
#include <functional>
#include <memory>
#include <sys/types.h>

// script runs the tool on a pseudo-terminal of its own and copies what it writes there.
static QStringList onATerminal(const QString &command)
{
    return {"-qfec", command, "/dev/null"};
}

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
             {"with recursive n(i) as (select 1 union all select i + 1 from n where i < 400000) "
              "insert into user select 100 + i, 'user ' || i, hex(randomblob(60)), 1 from n"});
    QVERIFY(m_largeData.loadVersion0Samples().isEmpty());
    SQL_EXEC(m_largeData.path("data.db"),
             {"with recursive n(i) as (select 1 union all select i + 1 from n where i < 30000) "
              "insert into patient(id, name, bedNo) select 1000 + i, 'patient ' || i, "
              "hex(randomblob(100)) from n"});
    QVERIFY(QFileInfo(m_largeData.path("data.db")).size() > 3 << 20);
}

void ProgressTest::progressLineIsShownOnATerminalOnly_data()
{
    // Whether standard error is a terminal.
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QStringList>("arguments");
    // A redirection of the run's output on the terminal, to the file output.txt.
    QTest::addColumn<QString>("redirection");
    QTest::newRow("a terminal, with a log") << true << QStringList{"update.log"} << QString();
    // The log's entries then go to the terminal: each on a line of its own, after the erase.
    QTest::newRow("a terminal, without a log") << true << QStringList() << QString();
    QTest::newRow("no terminal") << false << QStringList{"update.log"} << QString();
    QTest::newRow("a terminal as standard error, standard output redirected")
        << true << QStringList{"update.log"} << "> output.txt";
    QTest::newRow("a terminal as standard output, standard error redirected")
        << false << QStringList{"update.log"} << "2> output.txt";
}

// The line names the database and its step, is rewritten in place, and is erased before anything
// else is written and at the end; the log never holds it.
void ProgressTest::progressLineIsShownOnATerminalOnly()
{
    QFETCH(bool, terminal);
    QFETCH(QStringList, arguments);
    QFETCH(QString, redirection);

    Workspace workspace;
    for (const QString &file : {"profile.db", "data.db"})
        QVERIFY(QFile::copy(m_large.path(file), workspace.path(file)));
    // A change of user's definition in place can take less than the second after which the line
    // is shown; the rebuild copies every user.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUPDATE_REBUILD_TABLES", "1");
    workspace.setEnvironment(environment);
    const QString command
        = (QStringList(DBUPDATE_PATH) + arguments + QStringList(redirection)).join(QChar(0x20));
    const int status = terminal || !redirection.isEmpty()
        ? workspace.run(onATerminal(command), "script")
        : workspace.run(arguments);
    QCOMPARE(status, 0);

    const QByteArray shown = redirection.startsWith("2>") ? workspace.readFile("output.txt")
        : terminal                                        ? workspace.output()
                                                          : workspace.errors();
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

// The first progress line of the damage check that names the file and that the predicate accepts,
// drawn from now on; empty when none comes within 30 s.
static QString nextCheckLine(QProcess &process, const QString &file,
                             const std::function<bool(const QString &)> &accepts)
{
    const QRegularExpression drawn("\r\033\\[K(" + QRegularExpression::escape(file)
                                   + ": damage check, \\d+% of the file read)");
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
    QCOMPARE(nextCheckLine(process, "data.db", [&](const QString &shown) { return shown == line; }),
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
    QCOMPARE(nextCheckLine(process, "profile.db", [](const QString &) { return true; }),
             QString("profile.db: damage check, 0% of the file read"));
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
