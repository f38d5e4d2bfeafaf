#include "folderowner.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace FolderOwner {

static QString takenName;

QString userName(uid_t uid)
{
    const passwd *user = getpwuid(uid);
    return user ? QString::fromLocal8Bit(user->pw_name) : QString::number(uid);
}

// The groups a login of that user would have: its primary group and those that the group
// database lists it in. The folder's group is no part of them: whoever made the folder chose it.
static std::vector<gid_t> groupsOf(const passwd &user)
{
    int count = 16;
    std::vector<gid_t> groups(16);
    while (getgrouplist(user.pw_name, user.pw_gid, groups.data(), &count) < 0)
        groups.resize(size_t(count));
    groups.resize(size_t(count));
    return groups;
}

// Root's groups go first, then the group and the user: once the user id is no longer root's,
// neither can be changed. Then root's identity must be out of reach for good.
static bool becomeUser(const passwd &user)
{
    const std::vector<gid_t> groups = groupsOf(user);
    const uid_t uid = user.pw_uid;
    const gid_t gid = user.pw_gid;
    if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
        return false;
    if (getuid() != uid || geteuid() != uid || getgid() != gid || getegid() != gid
        || setuid(0) == 0) {
        errno = EPERM;
        return false;
    }
    return true;
}

QString takeIdentity()
{
    if (geteuid() != 0)
        return QString();
    struct stat folder;
    if (stat(".", &folder) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (folder.st_uid == 0)
        return QString();
    errno = 0;
    const passwd *user = getpwuid(folder.st_uid);
    if (!user)
        return errno == 0 ? QString("user id %1 has no entry in the user database, so its groups "
                                    "are unknown")
                                .arg(folder.st_uid)
                          : QString::fromLocal8Bit(std::strerror(errno));
    const QString name = QString::fromLocal8Bit(user->pw_name);
    if (!becomeUser(*user))
        return QString::fromLocal8Bit(std::strerror(errno));
    takenName = name;
    return QString();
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
