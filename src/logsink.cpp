#include "logsink.h"

#include "fileowner.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdlib>

FILE *logFile = nullptr;

void logMessage(QtMsgType type, const char *msg)
{
    // Null again once the file was closed at the end of a successful run: late messages are
    // dropped.
    if (!logFile)
        return;
    const char *format = nullptr;
    switch (static_cast<unsigned>(type)) {
    case QtDebugMsg:
        format = "Debug: %s\n";
        break;
    case QtWarningMsg:
        format = "Warning: %s\n";
        break;
    case QtCriticalMsg:
        format = "Critical: %s\n";
        break;
    case QtFatalMsg:
        format = "Fatal: %s\n";
        break;
    default:
        return;
    }
    fprintf(logFile, format, msg);
    // Every entry reaches the file at once, so a killed or aborted process leaves all lines so far.
    fflush(logFile);
    if (type == QtFatalMsg)
        abort();
}

static void forwardMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    logMessage(type, message.toUtf8().constData());
}

bool openLogFile(const char *path)
{
    const bool existed = QFileInfo::exists(QFile::decodeName(path));
    logFile = fopen(path, "a");
    if (!logFile)
        return false;
    if (!existed)
        giveToFolderOwner(QFile::decodeName(path));
    qInstallMessageHandler(forwardMessage);
    return true;
}

void logEntry(const Messages::Entry &entry)
{
    const QByteArray text = entry.text.toUtf8();
    switch (entry.type) {
    case QtDebugMsg:
        qDebug("%s", text.constData());
        break;
    case QtWarningMsg:
        qWarning("%s", text.constData());
        break;
    default:
        qCritical("%s", text.constData());
        if (logFile)
            fputs(Messages::onStandardError(entry.text).constData(), stderr);
        break;
    }
}

void closeLogFile()
{
    if (logFile) {
        fclose(logFile);
        logFile = nullptr;
    }
}
