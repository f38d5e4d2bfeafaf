#include "sharedfolder.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

bool rootInSharedFolder(const QString &name, uid_t *folderOwner)
{
    struct stat folder;
    if (geteuid() != 0 || stat(QFile::encodeName(QFileInfo(name).path()).constData(), &folder) != 0)
        return false;
    *folderOwner = folder.st_uid;
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}
