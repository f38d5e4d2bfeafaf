/*
 * Makes an empty database file and notes its identity, by which a later removal knows it again.
 */
#include "databasefile.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// No connection has the file yet, so closing this descriptor drops no lock of SQLite's.
bool createDatabaseFile(const QString &file, CreatedFile *created)
{
    const int fd = open(QFile::encodeName(file).constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    struct stat made;
    if (fstat(fd, &made) == 0)
        *created = {made.st_dev, made.st_ino};
    close(fd);
    const int folder
        = open(QFile::encodeName(QFileInfo(file).path()).constData(), O_RDONLY | O_CLOEXEC);
    // The file exists by now, so a folder that cannot be opened or synced does not fail the
    // creation.
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

void removeCreatedFile(const QString &file, const CreatedFile &created)
{
    const QByteArray name = QFile::encodeName(file);
    struct stat named;
    // lstat does not follow a link, so one that leads to the created file does not match.
    if (lstat(name.constData(), &named) == 0 && named.st_dev == created.device
        && named.st_ino == created.inode)
        unlink(name.constData());
}
