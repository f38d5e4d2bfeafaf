#include "folderowner.h"

#include <QFile>

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FolderOwner {

static QString takenName;

static QString userName(uid_t uid)
{
    const passwd *user = getpwuid(uid);
    return user ? QString::fromLocal8Bit(user->pw_name) : QString::number(uid);
}

// Root's groups go first, then the group and the user: once the user id is no longer root's,
// neither can be changed. Then root's identity must be out of reach for good.
static bool becomeUser(uid_t uid, gid_t gid)
{
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
        return false;
    if (getuid() != uid || geteuid() != uid || getgid() != gid || getegid() != gid
        || setuid(0) == 0) {
        errno = EPERM;
        return false;
    }
    return true;
}

bool takeIdentity()
{
    if (geteuid() != 0)
        return true;
    struct stat folder;
    if (stat(".", &folder) != 0)
        return false;
    if (folder.st_uid == 0)
        return true;
    const QString name = userName(folder.st_uid);
    if (!becomeUser(folder.st_uid, folder.st_gid))
        return false;
    takenName = name;
    return true;
}

QString identityTaken()
{
    return takenName;
}

QString ownerOf(const QString &file)
{
    struct stat info;
    if (stat(QFile::encodeName(file).constData(), &info) != 0)
        return QString();
    return userName(info.st_uid);
}

QString runningUser()
{
    return userName(geteuid());
}

}
