/*
 * Keeps a progress line on standard error, when that is a terminal, for the database at work.
 * begin(), checkRead() and step() just store figures under the mutex, and a detached thread that
 * watchTerminal() starts draws from them every 100 ms, so the pace of the work does not set how
 * often the terminal is written. The message handler and end() erase the line, so that a message
 * does not land on its remains.
 */
#include "progressline.h"

#include "messages.h"

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace ProgressLine {

static bool onTerminal = false;
static std::mutex mutex;
static QString currentFile;
static QElapsedTimer turn;
static bool lineShown = false;
static Stage stage = Stage::Check;
static qint64 done = 0;
static qint64 total = 0;
static QtMessageHandler previousHandler = nullptr;

static const char eraseLine[] = "\r\033[K";

// With the mutex held.
static void erase()
{
    if (!lineShown)
        return;
    std::fputs(eraseLine, stderr);
    std::fflush(stderr);
    lineShown = false;
}

static void draw()
{
    const std::lock_guard<std::mutex> lock(mutex);
    // A turn that ends within its first second shows no line. end() empties the name, which keeps
    // the thread from drawing between two turns.
    if (currentFile.isEmpty() || turn.elapsed() < 1000)
        return;
    const QByteArray text = Messages::progressLine(currentFile, stage == Stage::Check, done, total);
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

static void eraseBeforeMessage(QtMsgType type, const QMessageLogContext &context,
                               const QString &message)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        erase();
    }
    // The mutex is free again here, so a slow handler holds up neither the drawing nor the work.
    previousHandler(type, context, message);
}

void watchTerminal()
{
    onTerminal = isatty(STDERR_FILENO);
    if (!onTerminal)
        return;
    // Messages go on to the handler replaced here, so the log's own must be installed before.
    previousHandler = qInstallMessageHandler(eraseBeforeMessage);
    std::thread(redrawEvery100ms).detach();
}

bool shown()
{
    return onTerminal;
}

void begin(const QString &file)
{
    const std::lock_guard<std::mutex> lock(mutex);
    currentFile = file;
    turn.start();
    stage = Stage::Check;
    done = 0;
    total = 0;
}

// data.db's early checks read it during profile.db's turn.
void checkRead(const QString &file, qint64 bytes, qint64 fileSize)
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (file != currentFile)
        return;
    stage = Stage::Check;
    done = bytes;
    total = fileSize;
}

void step(int number, int steps)
{
    const std::lock_guard<std::mutex> lock(mutex);
    stage = Stage::Steps;
    done = number;
    total = steps;
}

void end()
{
    const std::lock_guard<std::mutex> lock(mutex);
    currentFile.clear();
    erase();
}

}
