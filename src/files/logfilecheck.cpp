#include "logfilecheck.h"

#include "sidefile.h"

#include <QFile>

#include <sys/stat.h>

QString databaseFileOf(int logFd, const QStringList &databases)
{
    struct stat log;
    if (fstat(logFd, &log) != 0)
        return QString();
    for (const QString &file : SideFile::withSideFiles(databases)) {
        struct stat other;
        if (stat(QFile::encodeName(file).constData(), &other) == 0 && other.st_dev == log.st_dev
            && other.st_ino == log.st_ino)
            return file;
    }
    return QString();
}

QString databaseOfFile(const QString &file, const QStringList &databases)
{
    const QString database = SideFile::databaseOf(file, databases);
    return database.isEmpty() ? file : database;
}
