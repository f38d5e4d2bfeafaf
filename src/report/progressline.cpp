#include "progressline.h"

#include "progresstext.h"

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace ProgressLine {

static bool onTerminal = false;
static std::mutex mutex;
static ProgressState state;
static QElapsedTimer turn;
static bool lineShown = false;
// The file the read-ahead reads, with how far it is: data.db's early checks read it during
// profile.db's turn, and data.db's turn then shows how far they got.
static QString readFile;
static qint64 bytesRead = 0;
static qint64 readSize = 0;
// Every row written, and the count when the current copy began.
static std::atomic<qint64> rowsWritten{0};
static qint64 rowsBeforeTheCopy = 0;
// When a wait within a statement was last told, and whether it is for the checks: it is over once
// it is no longer told.
static QElapsedTimer waitTold;
static bool waitIsForTheChecks = false;
static QtMessageHandler previousHandler = nullptr;

static const char eraseLine[] = "\r\033[K";
static const qint64 waitIsOverAfter = 200;

// With the mutex held.
static void erase()
{
    if (!lineShown)
        return;
    std::fputs(eraseLine, stderr);
    std::fflush(stderr);
    lineShown = false;
}

// The width now: the terminal may have been resized since the last line. 0 where it is unknown.
static int terminalColumns()
{
    winsize size{};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

static void draw()
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (state.file.isEmpty() || turn.elapsed() < 1000)
        return;
    ProgressState shownState = state;
    if (readFile == state.file) {
        shownState.bytesRead = bytesRead;
        shownState.fileSize = readSize;
    }
    shownState.rowsCopied = rowsWritten - rowsBeforeTheCopy;
    if (waitTold.isValid() && waitTold.elapsed() < waitIsOverAfter) {
        if (waitIsForTheChecks)
            shownState.stage = ProgressState::Stage::WaitingForTheChecks;
        else
            shownState.waitingForALock = true;
    }
    const QByteArray text = progressText(shownState, terminalColumns()).toLocal8Bit();
    std::fputs(eraseLine, stderr);
    std::fputs(text.constData(), stderr);
    std::fflush(stderr);
    lineShown = true;
}

static void redrawEvery100ms()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        draw();
    }
}

// The message is written before the mutex is let go: a redraw between the erase and the message
// would leave the message glued to the end of the line.
static void eraseBeforeMessage(QtMsgType type, const QMessageLogContext &context,
                               const QString &message)
{
    const std::lock_guard<std::mutex> lock(mutex);
    erase();
    previousHandler(type, context, message);
}

void watchTerminal()
{
    onTerminal = isatty(STDERR_FILENO);
    if (!onTerminal)
        return;
    previousHandler = qInstallMessageHandler(eraseBeforeMessage);
    std::thread(redrawEvery100ms).detach();
}

bool shown()
{
    return onTerminal;
}

// With the mutex held: the stage the turn is at from now on.
static void enter(ProgressState::Stage stage)
{
    state.stage = stage;
    state.copiedTable = OutsideText();
    state.indexedTable = OutsideText();
}

void begin(const QString &file)
{
    const std::lock_guard<std::mutex> lock(mutex);
    state = ProgressState();
    state.file = file;
    turn.start();
    waitTold.invalidate();
}

void checkRead(const QString &file, qint64 bytes, qint64 fileSize)
{
    const std::lock_guard<std::mutex> lock(mutex);
    readFile = file;
    bytesRead = bytes;
    readSize = fileSize;
}

void step(int number, int steps)
{
    const std::lock_guard<std::mutex> lock(mutex);
    enter(ProgressState::Stage::Steps);
    state.step = number;
    state.steps = steps;
}

void copying(const QString &table, qint64 rows)
{
    const std::lock_guard<std::mutex> lock(mutex);
    state.copiedTable = OutsideText(table);
    state.rowsToCopy = rows;
    rowsBeforeTheCopy = rowsWritten;
}

void indexing(const QString &table)
{
    const std::lock_guard<std::mutex> lock(mutex);
    state.indexedTable = OutsideText(table);
}

void rowWritten()
{
    rowsWritten.fetch_add(1, std::memory_order_relaxed);
}

void stepsDone()
{
    const std::lock_guard<std::mutex> lock(mutex);
    enter(ProgressState::Stage::WaitingForTheChecks);
}

void committing()
{
    const std::lock_guard<std::mutex> lock(mutex);
    enter(ProgressState::Stage::Committing);
}

void lockWait(qint64 pid, const QString &name, qint64 waitedMilliseconds,
              qint64 timeoutMilliseconds)
{
    const std::lock_guard<std::mutex> lock(mutex);
    state.holderPid = pid;
    state.holderName = OutsideText(name);
    state.waited = waitedMilliseconds;
    state.timeout = timeoutMilliseconds;
    waitIsForTheChecks = false;
    waitTold.start();
}

void checksWait()
{
    const std::lock_guard<std::mutex> lock(mutex);
    waitIsForTheChecks = true;
    waitTold.start();
}

void end()
{
    const std::lock_guard<std::mutex> lock(mutex);
    state.file.clear();
    erase();
}

}
