#include "progressline.h"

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
static int stepNumber = 0;
static int stepCount = 0;
// The file the read-ahead reads, with how far it is: data.db's early checks read it during
// profile.db's turn, and data.db's turn then shows how far they got.
static QString readFile;
static qint64 bytesRead = 0;
static qint64 readSize = 0;
static QtMessageHandler previousHandler = nullptr;

static const char eraseLine[] = "\r\033[K";

// The share of the file the damage check has read, or the step.
static QByteArray lineText(const QString &file, bool checking, qint64 done, qint64 total)
{
    QString text;
    if (checking)
        text = QString("%1: damage check, %2% of the file read")
                   .arg(file)
                   .arg(total > 0 ? done * 100 / total : 0);
    else
        text = QString("%1: upgrade steps, step %2 of %3").arg(file).arg(done).arg(total);
    return text.toLocal8Bit();
}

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
    if (currentFile.isEmpty() || turn.elapsed() < 1000)
        return;
    const bool checking = stage == Stage::Check;
    const bool read = readFile == currentFile;
    const QByteArray text
        = lineText(currentFile, checking, checking ? (read ? bytesRead : 0) : stepNumber,
                   checking ? (read ? readSize : 0) : stepCount);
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

void begin(const QString &file)
{
    const std::lock_guard<std::mutex> lock(mutex);
    currentFile = file;
    turn.start();
    stage = Stage::Check;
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
    stage = Stage::Steps;
    stepNumber = number;
    stepCount = steps;
}

void end()
{
    const std::lock_guard<std::mutex> lock(mutex);
    currentFile.clear();
    erase();
}

}
