#include "progresstext.h"
#include "testsupport.h"

#include <clocale>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/prctl.h>
#include <sys/types.h>
#include <wchar.h>

class ProgressTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void progressLineIsShownOnATerminalOnly_data();
    void progressLineIsShownOnATerminalOnly();
    void figuresComeFirst_data();
    void figuresComeFirst();
    void lockWaitLineIsCutToTheTerminalsCells_data();
    void lockWaitLineIsCutToTheTerminalsCells();
    void eachCopiedTableCountsItsOwnRows();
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
    // The cells a character takes, as a terminal in a UTF-8 locale gives them.
    QVERIFY(std::setlocale(LC_CTYPE, "C.UTF-8"));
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

// The cells of the terminal that a line fills.
static int cellsOf(const QString &text)
{
    int cells = 0;
    for (const uint code : text.toUcs4())
        cells += wcwidth(wchar_t(code));
    return cells;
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
    // The name the kernel gives the lock's holder, this test; empty for its own.
    QTest::addColumn<QString>("holder");
    // Every message on standard error is delayed past the line's next redraw.
    QTest::addColumn<bool>("messagesDelayed");
    // What one of the lines says; PID stands for the test's own pid.
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("status");

    const QStringList log{"update.log"};
    const QString copying = "\\d+% profile\\.db, copying user (\\d+ k|1 M) of 1 M";
    QTest::newRow("a terminal, with a log")
        << true << 0 << log << QString() << false << QString() << false << copying << 0;
    // The log's entries then go to the terminal: each on a line of its own, after the erase.
    QTest::newRow("a terminal, without a log")
        << true << 0 << QStringList() << QString() << false << QString() << false << copying << 0;
    QTest::newRow("no terminal") << false << 0 << log << QString() << false << QString() << false
                                 << QString() << 0;
    QTest::newRow("a terminal as standard error, standard output redirected")
        << true << 0 << log << "> output.txt" << false << QString() << false << copying << 0;
    QTest::newRow("a terminal as standard output, standard error redirected")
        << false << 0 << log << "2> output.txt" << false << QString() << false << QString() << 0;
    // A line as wide as the terminal would wrap, and each redraw would leave a row behind. The
    // figures come first, and the cut takes words.
    QTest::newRow("a narrow terminal") << true << 30 << log << QString() << false << QString()
                                       << false << "\\d+% profile\\.db, copying user.*" << 0;
    QTest::newRow("a lock wait")
        << true << 0 << log << QString() << true << QString() << false
        << "[1-4] of 5 s, waiting for pid PID \\(tst_progress\\) to release data\\.db" << 1;
    QTest::newRow("a lock wait that the caller set")
        << true << 0 << QStringList{"--wait", "2", "update.log"} << QString() << true << QString()
        << false << "1 of 2 s, waiting for pid PID \\(tst_progress\\) to release data\\.db" << 1;
    // The holder's name is outside text: a placeholder in it is no placeholder of the line's.
    QTest::newRow("a lock wait, held by a program named with a placeholder")
        << true << 0 << log << QString() << true << "%1x" << false
        << "[1-4] of 5 s, waiting for pid PID \\(%1x\\) to release data\\.db" << 1;
    // Each Chinese character takes two cells: cut by characters, the line would wrap.
    QTest::newRow("a lock wait on a 40-column terminal, held by a program named in Chinese")
        << true << 40 << log << QString() << true << QString::fromUtf8("数据库锁定") << false
        << QString::fromUtf8("[0-4] of 5 s, waiting for pid PID \\(数据.*") << 1;
    // A redraw between the erase and the message would leave the message glued to the line.
    QTest::newRow("a terminal without a log, each message slow to be written")
        << true << 0 << QStringList() << QString() << false << QString() << true << copying << 0;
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
    QFETCH(QString, holder);
    QFETCH(bool, messagesDelayed);
    QFETCH(QString, line);
    QFETCH(int, status);

    Workspace workspace;
    for (const QString &file : {"profile.db", "data.db"})
        QVERIFY(QFile::copy(m_large.path(file), workspace.path(file)));
    // A change of user's definition in place can take less than the second after which the line
    // is shown; the rebuild copies every user.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUPDATE_REBUILD_TABLES", "1");
    environment.insert("LC_ALL", "C.UTF-8");
    if (messagesDelayed)
        environment.insert("LD_PRELOAD", MESSAGEDELAY_PATH);
    workspace.setEnvironment(environment);
    struct OwnName
    {
        ~OwnName() { prctl(PR_SET_NAME, "tst_progress"); }
    } ownNameAfterwards;
    if (!holder.isEmpty())
        QCOMPARE(prctl(PR_SET_NAME, holder.toUtf8().constData()), 0);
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
        widest = qMax(widest, cellsOf(text));
    }
    // Each line would be wider: it is cut to leave the last column free, and no shorter.
    if (columns > 0)
        QCOMPARE(widest, columns - 1);
    QVERIFY2(found == terminal, qPrintable(lines.join('\n')));
    // What the terminal keeps of each of its lines is what follows the line's last erase.
    const QRegularExpression progress("^((\\d+% )?(profile|data|qc)\\.db, (damage check|upgrade "
                                      "step|indexing|copying|checking the pages read|waiting for "
                                      "the damage check|committing)|\\d+ of \\d+ s, waiting for )");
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

void ProgressTest::figuresComeFirst_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("line");

    using Stage = ProgressState::Stage;
    QTest::newRow("a copy on a 30-column terminal keeps its share and its count")
        << int(Stage::Steps) << "copy user" << 30 << "40% data.db, copying user 1.2";
    QTest::newRow("a step on a 30-column terminal keeps its share")
        << int(Stage::Steps) << QString() << 30 << "18% data.db, upgrade step 7 o";
    QTest::newRow("an index build, named by its table")
        << int(Stage::Steps) << "index patient" << 0
        << "18% data.db, indexing patient, step 7 of 38";
    QTest::newRow("the check's read, part way")
        << int(Stage::Check) << QString() << 0 << "25% data.db, damage check reading the file";
    // The read is done, the check goes on through the pages.
    QTest::newRow("the check once the whole file is read")
        << int(Stage::Check) << "read all" << 0 << "data.db, checking the pages read";
}

// A narrow terminal cuts the end of the line: the figures come before the words.
void ProgressTest::figuresComeFirst()
{
    QFETCH(int, stage);
    QFETCH(QString, table);
    QFETCH(int, columns);
    QFETCH(QString, line);

    ProgressState state;
    state.file = "data.db";
    state.stage = ProgressState::Stage(stage);
    state.step = 7;
    state.steps = 38;
    state.fileSize = 400;
    state.bytesRead = table == "read all" ? 400 : 100;
    if (table.startsWith("copy ")) {
        state.copiedTable = OutsideText(table.mid(5));
        state.rowsCopied = 1200000;
        state.rowsToCopy = 3000000;
    }
    if (table.startsWith("index "))
        state.indexedTable = OutsideText(table.mid(6));
    QCOMPARE(progressText(state, columns), line);
}

void ProgressTest::lockWaitLineIsCutToTheTerminalsCells_data()
{
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<QString>("holder");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("line");

    QTest::newRow("a line of one cell a character, cut at the last column but one")
        << qint64(12345) << "sqlite3" << 30 << "0 of 5 s, waiting for pid 123";
    QTest::newRow("a wide character that the last cell would halve, left out")
        << qint64(12345) << QString::fromUtf8("数据库") << 37
        << QString::fromUtf8("0 of 5 s, waiting for pid 12345 (数");
    QTest::newRow("a character outside the first plane, whole or not at all")
        << qint64(12345) << QString::fromUtf8("😀😀") << 35 << "0 of 5 s, waiting for pid 12345 (";
    QTest::newRow("a combining accent kept with its letter")
        << qint64(12345) << QString::fromUtf8("e\u0301x") << 35
        << QString::fromUtf8("0 of 5 s, waiting for pid 12345 (e\u0301");
    // In a container, the analyser software may be the first process of its namespace.
    QTest::newRow("a holder with pid 1, on a terminal of unknown width")
        << qint64(1) << "analyser" << 0
        << "0 of 5 s, waiting for pid 1 (analyser) to release data.db";
}

// The line never fills more cells than the terminal has but for its last column, and a character
// that does not fit whole is left out.
void ProgressTest::lockWaitLineIsCutToTheTerminalsCells()
{
    QFETCH(qint64, pid);
    QFETCH(QString, holder);
    QFETCH(int, columns);
    QFETCH(QString, line);

    ProgressState state;
    state.file = "data.db";
    state.waitingForALock = true;
    state.holderPid = pid;
    state.holderName = OutsideText(holder);
    state.timeout = 5000;
    QCOMPARE(progressText(state, columns), line);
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
        = QString("%1% data.db, damage check reading the file")
              .arg(2 * pieceSize * 100 / QFileInfo(workspace.path("data.db")).size());
    QProcess process;
    startWithTheReadAheadHeld(process, workspace);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(heldFlag(workspace)), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(workspace.log().contains("\nDebug: data.db: upgrade begins\n"), 10000);
    QVERIFY(QFile::remove(heldFlag(workspace)));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(heldFlag(workspace)), 10000);
    QCOMPARE(nextLine(process, "\\d+% data\\.db, damage check reading the file",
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
    const QString waiting = QString("\\d of 5 s, waiting for pid %1 \\(tst_progress\\) to release "
                                    "profile\\.db")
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

// The rebuilds copy data.db's lookup tables one after the other: the second one's line counts its
// own rows, not the first one's as well.
void ProgressTest::eachCopiedTableCountsItsOwnRows()
{
    Workspace workspace;
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    const QString rows = "with recursive n(i) as (select 1 union all select i + 1 from n where i < "
                         "%1) insert into %2 select 1000 + i, 'x' || i, 'name ' || i from n";
    // More than the second after which the line is shown before the second table's copy begins.
    SQL_EXEC(workspace.path("data.db"), {rows.arg(2000000).arg("department")});
    SQL_EXEC(workspace.path("data.db"), {rows.arg(1500000).arg("sex")});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUPDATE_REBUILD_TABLES", "1");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workspace.path("."));
    process.start("script", onATerminal(DBUPDATE_PATH " update.log"));
    const QString line = nextLine(process, "\\d+% data\\.db, copying sex [^\r]*",
                                  [](const QString &) { return true; });
    // The index of the rows copied is built by a sort of them all, a step of its own.
    const QString indexing = nextLine(process, "\\d+% data\\.db, indexing sex, step \\d+ of \\d+",
                                      [](const QString &) { return true; });
    QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(60000));
    QVERIFY(!indexing.isEmpty());
    const QRegularExpressionMatch count
        = QRegularExpression("^\\d+% data\\.db, copying sex ([\\d.]+)( k| M)? of 1\\.5 M$")
              .match(line);
    QVERIFY2(count.hasMatch(), qPrintable(line));
    const double unit = count.captured(2) == " M" ? 1e6 : count.captured(2) == " k" ? 1e3 : 1;
    QVERIFY2(count.captured(1).toDouble() * unit <= 1.5e6, qPrintable(line));
}

QTEST_GUILESS_MAIN(ProgressTest)
#include "tst_progress.moc"
