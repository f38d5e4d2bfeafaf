/*
 * Puts a queue in front of Qt's message handler. holdMessages() comes first, then one of the other
 * two calls, which puts the earlier handler back and empties the queue. Holds do not nest: a
 * second one would take holdMessage() for the handler to write to.
 */
#include "messagehold.h"

#include <QMessageLogContext>
#include <QString>
#include <QVector>

#include <mutex>
#include <utility>

static std::mutex heldMutex;
static QtMessageHandler writeMessage = nullptr;
static QVector<std::pair<QtMsgType, QString>> held;

static void writeHeld()
{
    // Only type and text were kept, so the handler gets an empty context. The caller must hold
    // heldMutex.
    const QMessageLogContext context;
    for (const auto &message : std::as_const(held))
        writeMessage(message.first, context, message.second);
    held.clear();
}

// A fatal message ends the process once it is written, so it goes out at once, after the ones
// before it.
static void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    std::lock_guard<std::mutex> lock(heldMutex);
    if (type != QtFatalMsg) {
        held.append({type, message});
        return;
    }
    writeHeld();
    writeMessage(type, context, message);
}

void holdMessages()
{
    writeMessage = qInstallMessageHandler(holdMessage);
}

void writeHeldMessages()
{
    // Restored before the queue is emptied, so that later messages do not land in a queue nobody
    // writes out.
    qInstallMessageHandler(writeMessage);
    std::lock_guard<std::mutex> lock(heldMutex);
    writeHeld();
}

void dropHeldMessages()
{
    qInstallMessageHandler(writeMessage);
    std::lock_guard<std::mutex> lock(heldMutex);
    held.clear();
}
