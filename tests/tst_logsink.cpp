/*
 * Exercises the log sink's logMessage() directly, with the global logFile pointed at a file in a
 * scratch folder. Each table row pairs a message kind with the exact bytes expected, and these are
 * read back before fclose(), so an entry still sitting in a buffer fails the test. The fatal case
 * runs in a forked child, because that message ends its process with SIGABRT.
 */
#include "logsink.h"
#include "testsupport.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

class LogSinkTest : public QObject
{
    Q_OBJECT

private slots:
    void entryLayout_data();
    void entryLayout();
    void fatalEntryReachesFileBeforeAbort();
    void messageAfterCloseIsDropped();
};

void LogSinkTest::entryLayout_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("debug") << 0 << QByteArray("checking") << QByteArray("Debug: checking\n");
    QTest::newRow("warning") << 1 << QByteArray("a b ") << QByteArray("Warning: a b \n");
    QTest::newRow("critical") << 2 << QByteArray("x") << QByteArray("Critical: x\n");
    QTest::newRow("percent signs written as they are")
        << 1 << QByteArray("100% %s %d %n") << QByteArray("Warning: 100% %s %d %n\n");
    QTest::newRow("line breaks kept in one entry")
        << 1 << QByteArray("create table t(\n\tid)")
        << QByteArray("Warning: create table t(\n\tid)\n");
    // constData() of a null QByteArray points at a terminating zero, so the sink gets an empty
    // string here and no null pointer.
    QTest::newRow("empty message") << 1 << QByteArray() << QByteArray("Warning: \n");
    QTest::newRow("info kind writes nothing") << 4 << QByteArray("x") << QByteArray();
    QTest::newRow("larger kind writes nothing") << 17 << QByteArray("x") << QByteArray();
    QTest::newRow("negative kind writes nothing") << -1 << QByteArray("x") << QByteArray();
}

void LogSinkTest::entryLayout()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, written);

    Workspace workspace;
    logFile = fopen(qPrintable(workspace.path("update.log")), "a");
    QVERIFY(logFile);
    logMessage(static_cast<QtMsgType>(kind), message.constData());
    // No close: the entry must be in the file already.
    QCOMPARE(workspace.log(), written);
    fclose(logFile);
    logFile = nullptr;
}

void LogSinkTest::fatalEntryReachesFileBeforeAbort()
{
    Workspace workspace;
    const QByteArray path = workspace.path("update.log").toLocal8Bit();
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        logFile = fopen(path.constData(), "a");
        logMessage(QtWarningMsg, "before");
        logMessage(QtFatalMsg, "the end");
        // Reached only if the fatal message returned: the child must not run on into the parent's
        // tests, and its normal end then fails WIFSIGNALED.
        _exit(0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGABRT);
    QCOMPARE(workspace.log(), QByteArray("Warning: before\nFatal: the end\n"));
}

void LogSinkTest::messageAfterCloseIsDropped()
{
    logFile = nullptr;
    // Nothing is compared: the test passes if the call returns with logFile null.
    logMessage(QtWarningMsg, "late");
}

QTEST_GUILESS_MAIN(LogSinkTest)
#include "tst_logsink.moc"
