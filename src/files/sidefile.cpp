#include "sidefile.h"

#include "notafile.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace SideFile {

static const QStringList suffixes = {"-journal", "-wal", "-shm"};

QStringList withSideFiles(const QStringList &databases)
{
    QStringList files;
    for (const QString &database : databases) {
        files << database;
        for (const QString &suffix : suffixes)
            files << database + suffix;
    }
    return files;
}

QString databaseOf(const QString &name, const QStringList &databases)
{
    for (const QString &database : databases) {
        for (const QString &suffix : suffixes) {
            if (name == database + suffix)
                return database;
        }
    }
    return QString();
}

QString notAFileBeside(const QString &database, QString *kind)
{
    for (const QString &suffix : suffixes) {
        struct stat info;
        if (lstat(QFile::encodeName(database + suffix).constData(), &info) != 0
            || S_ISLNK(info.st_mode))
            continue;
        *kind = notAFile(database + suffix);
        if (!kind->isEmpty())
            return database + suffix;
    }
    return QString();
}

QString blockingBeside(const QString &database, bool *isLink)
{
    for (const QString &suffix : suffixes) {
        const QByteArray name = QFile::encodeName(database + suffix);
        struct stat info;
        if (lstat(name.constData(), &info) != 0)
            continue;
        *isLink = S_ISLNK(info.st_mode);
        if (*isLink || access(name.constData(), W_OK) != 0)
            return database + suffix;
    }
    return QString();
}

}
