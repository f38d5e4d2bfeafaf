#include "fileowner.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

void giveToFolderOwner(const QString &file)
{
    if (geteuid() != 0)
        return;
    struct stat folder;
    if (stat(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), &folder) != 0)
        return;
    // Nothing to be done where it fails: the file stays root's, as it was before.
    if (chown(QFile::encodeName(file).constData(), folder.st_uid, folder.st_gid) != 0)
        return;
}
