#include "plantedlink.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace PlantedLink {

// Whether others than the folder's owner may put a link in the folder of the name.
static bool othersMayWriteTheFolder(const QString &name, uid_t *folderOwner)
{
    struct stat folder;
    if (stat(QFile::encodeName(QFileInfo(name).path()).constData(), &folder) != 0)
        return false;
    *folderOwner = folder.st_uid;
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// 1: a link root may follow, 0: no link, -1: a link root may not follow.
static int linkState(const QString &name)
{
    struct stat link;
    if (lstat(QFile::encodeName(name).constData(), &link) != 0 || !S_ISLNK(link.st_mode))
        return 0;
    uid_t folderOwner = 0;
    if (geteuid() != 0 || !othersMayWriteTheFolder(name, &folderOwner))
        return 1;
    return link.st_uid == 0 || link.st_uid == folderOwner ? 1 : -1;
}

QString among(const QStringList &names)
{
    for (const QString &name : names) {
        if (linkState(name) < 0)
            return name;
    }
    return QString();
}

bool mayFollow(const QString &name)
{
    uid_t folderOwner = 0;
    return geteuid() != 0 || !othersMayWriteTheFolder(name, &folderOwner) || linkState(name) > 0;
}

}
