#include "logfilecheck.h"

#include <QFile>

#include <sys/stat.h>

static const QStringList sideFiles = {"-journal", "-wal", "-shm"};

QString databaseFileOf(int logFd, const QStringList &databases)
{
    struct stat log;
    if (fstat(logFd, &log) != 0)
        return QString();
    for (const QString &database : databases) {
        QStringList files{database};
        for (const QString &suffix : sideFiles)
            files << database + suffix;
        for (const QString &file : files) {
            struct stat other;
            if (stat(QFile::encodeName(file).constData(), &other) == 0 && other.st_dev == log.st_dev
                && other.st_ino == log.st_ino)
                return file;
        }
    }
    return QString();
}

QString databaseOfFile(const QString &file)
{
    for (const QString &suffix : sideFiles) {
        if (file.endsWith(suffix))
            return file.chopped(suffix.size());
    }
    return file;
}
