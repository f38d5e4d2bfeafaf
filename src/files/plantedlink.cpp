#include "plantedlink.h"

#include "sharedfolder.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace PlantedLink {

// 1: a link root may follow, 0: no link, -1: a link root may not follow.
static int linkState(const QString &name)
{
    struct stat link;
    if (lstat(QFile::encodeName(name).constData(), &link) != 0 || !S_ISLNK(link.st_mode))
        return 0;
    uid_t folderOwner = 0;
    if (!rootInSharedFolder(name, &folderOwner))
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
    return !rootInSharedFolder(name, &folderOwner) || linkState(name) > 0;
}

}
