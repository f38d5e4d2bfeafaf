#include "logsink.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

FILE *logFile = nullptr;
static bool entryLost = false;

// The first entry that cannot be written (a full disk) is told on standard error, once: the
// log then lacks it, and perhaps every entry after it.
static void writeEntry(int fd, const char *entry, size_t length)
{
    while (length > 0) {
        const ssize_t written = write(fd, entry, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (!entryLost)
                fputs(Messages::onStandardError(
                          compose("an entry could not be written to the log file (%1); the log is "
                                  "incomplete",
                                  OutsideText(QString::fromLocal8Bit(strerror(errno)))))
                          .constData(),
                      stderr);
            entryLost = true;
            return;
        }
        entry += written;
        length -= size_t(written);
    }
}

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
    // Every entry reaches the file at once, in one write of its own: a killed or aborted process
    // leaves all lines so far.
    const int length = std::snprintf(nullptr, 0, format, msg);
    std::vector<char> entry(size_t(length) + 1);
    std::snprintf(entry.data(), entry.size(), format, msg);
    writeEntry(fileno(logFile), entry.data(), size_t(length));
    if (type == QtFatalMsg)
        abort();
}

static void forwardMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    logMessage(type, message.toUtf8().constData());
}

// A missing log is created only where nothing is there, a dangling link included: root would
// otherwise create the link's target, anywhere.
int openLogFile(int folderFd, const char *name, bool followLinks, bool *created)
{
    const int flags
        = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    *created = false;
    int fd = openat(folderFd, name, flags);
    if (fd < 0 && errno == ENOENT) {
        fd = openat(folderFd, name, flags | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        *created = fd >= 0;
    }
    if (fd < 0)
        return -1;
    // Entries wait for a slow reader of a FIFO rather than get lost.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// As Qt writes messages there, but that a critical one, which tells the installer why a database
// failed, names the program as the tool's other lines there do.
static void writeToStandardError(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    const QByteArray line
        = type == QtCriticalMsg ? Messages::onStandardError(message) : message.toLocal8Bit() + '\n';
    fputs(line.constData(), stderr);
    if (type == QtFatalMsg)
        abort();
}

void useStandardError()
{
    qInstallMessageHandler(writeToStandardError);
}

void useLogFile(int fd)
{
    logFile = fdopen(fd, "a");
    if (logFile)
        qInstallMessageHandler(forwardMessage);
}

void syncLogFile()
{
    if (logFile)
        fdatasync(fileno(logFile));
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
        break;
    }
}

bool logComplete()
{
    return logFile && !entryLost;
}

void closeLogFile()
{
    if (logFile) {
        fclose(logFile);
        logFile = nullptr;
    }
}
