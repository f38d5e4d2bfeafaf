#include "filesystemstate.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// The mount of the device that holds the path: of its mounts (a bind mount is one more), the
// one whose mount point is the longest start of the path. /proc/self/mountinfo gives a mount a
// line: its id, its parent's, the device as "major:minor", the root within the file system and
// the mount point, with blanks and backslashes written as octal escapes.
static QString mountPointOf(const QString &path)
{
    struct stat status;
    if (stat(QFile::encodeName(path).constData(), &status) != 0)
        return QString();
    const QByteArray device
        = QByteArray::number(major(status.st_dev)) + ':' + QByteArray::number(minor(status.st_dev));
    const QString canonical = QFileInfo(path).canonicalFilePath();
    QFile mountInfo("/proc/self/mountinfo");
    if (!mountInfo.open(QIODevice::ReadOnly))
        return QString();
    QString found;
    for (const QByteArray &line : mountInfo.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5 || fields.at(2) != device)
            continue;
        QByteArray point = fields.at(4);
        point.replace("\\040", " ")
            .replace("\\011", "\t")
            .replace("\\012", "\n")
            .replace("\\134", "\\");
        const QString mount = QFile::decodeName(point);
        const bool contains
            = mount == "/" || canonical == mount || canonical.startsWith(mount + '/');
        if (contains && mount.size() > found.size())
            found = mount;
    }
    return found;
}

static bool isImmutable(const QString &file)
{
    struct statx status;
    return statx(AT_FDCWD, QFile::encodeName(file).constData(), AT_SYMLINK_NOFOLLOW, 0, &status)
        == 0
        && (status.stx_attributes_mask & STATX_ATTR_IMMUTABLE)
        && (status.stx_attributes & STATX_ATTR_IMMUTABLE);
}

FileSystemState FileSystemState::of(const QString &file)
{
    FileSystemState state;
    const QString folder = QFileInfo(file).absolutePath();
    struct statvfs fileSystem;
    if (statvfs(QFile::encodeName(folder).constData(), &fileSystem) != 0)
        return state;
    state.readOnly = fileSystem.f_flag & ST_RDONLY;
    if (state.readOnly)
        state.mountPoint = mountPointOf(folder);
    // Root may use the blocks and inodes kept back for it.
    const bool root = geteuid() == 0;
    state.full = (root ? fileSystem.f_bfree : fileSystem.f_bavail) == 0
        || (root ? fileSystem.f_ffree : fileSystem.f_favail) == 0;
    state.immutable = isImmutable(file);
    return state;
}
