#include "pathwalk.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PathWalk {

namespace {
    // As many links as the kernel follows on one path.
    const int maxLinks = 40;
    const int folderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    // No user's id: the owner of a link that anyone might put in a folder.
    const uid_t anyone = uid_t(-1);

    struct Walk
    {
        int links = 0;
        bool planted = false;
        // Whether the walk went through a folder that a user other than root or the owner of a
        // folder that others may write could have put there: any link below it could be theirs.
        bool belowAStranger = false;
    };

    int walk(int start, const QByteArray &path, Walk *state, QByteArray *plantedPart);

    // Whether root would follow a link of that owner in the folder: anyone who may write a folder
    // of root's could have put it there, and a stranger's folder could hold anything.
    bool mayFollow(int folder, uid_t linkOwner, const Walk &state)
    {
        struct stat info;
        if (geteuid() != 0)
            return true;
        if (state.belowAStranger)
            return false;
        if (fstat(folder, &info) != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
            return true;
        return linkOwner == 0 || linkOwner == info.st_uid;
    }

    // A folder is judged as a link would be: by whether root would follow a link of its owner's.
    int enter(int folder, int entered, Walk *state)
    {
        struct stat info;
        if (entered >= 0 && (fstat(entered, &info) != 0 || !mayFollow(folder, info.st_uid, *state)))
            state->belowAStranger = true;
        return entered;
    }

    // The link is opened itself, and its owner and target are read from what was opened, so that no
    // link put in its place meanwhile is followed.
    int followLink(int folder, const QByteArray &part, Walk *state)
    {
        if (++state->links > maxLinks) {
            errno = ELOOP;
            return -1;
        }
        const int link = openat(folder, part.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (link < 0)
            return -1;
        struct stat info;
        char target[PATH_MAX];
        ssize_t length = -1;
        if (fstat(link, &info) == 0 && S_ISLNK(info.st_mode))
            length = readlinkat(link, "", target, sizeof target);
        close(link);
        if (length < 0 || size_t(length) == sizeof target) {
            errno = length < 0 ? errno : ENAMETOOLONG;
            return -1;
        }
        if (!mayFollow(folder, info.st_uid, *state)) {
            state->planted = true;
            errno = ELOOP;
            return -1;
        }
        return walk(folder, QByteArray(target, int(length)), state, nullptr);
    }

    int stepInto(int folder, const QByteArray &part, Walk *state)
    {
        struct stat info;
        if (fstatat(folder, part.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return -1;
        if (S_ISLNK(info.st_mode))
            return followLink(folder, part, state);
        // Should a link have been put there since the look, the open fails: a link is no folder.
        return enter(folder, openat(folder, part.constData(), folderFlags | O_NOFOLLOW), state);
    }

    // Every part of the path is a folder; the one it leads to is opened. Where a link that root may
    // not follow is met, plantedPart gets the path up to it.
    int walk(int start, const QByteArray &path, Walk *state, QByteArray *plantedPart)
    {
        int folder = path.startsWith('/') ? open("/", folderFlags)
            : start == AT_FDCWD           ? open(".", folderFlags)
                                          : fcntl(start, F_DUPFD_CLOEXEC, 0);
        QByteArray walked = path.startsWith('/') ? QByteArray("/") : QByteArray();
        for (const QByteArray &part : path.split('/')) {
            if (folder < 0)
                return -1;
            if (part.isEmpty() || part == ".")
                continue;
            walked += (walked.isEmpty() || walked.endsWith('/') ? "" : "/") + part;
            const int next = stepInto(folder, part, state);
            const int error = errno;
            close(folder);
            if (next < 0 && state->planted && plantedPart && plantedPart->isEmpty())
                *plantedPart = walked;
            errno = error;
            folder = next;
        }
        return folder;
    }

    // The last part is looked at as the parts before it were: a link there that root may not follow
    // is planted; where root would not follow a link of anyone's there, none put there later is
    // followed either.
    bool mayFollowLast(int folder, const QByteArray &part, const Walk &state, bool *planted)
    {
        struct stat info;
        const bool isLink = fstatat(folder, part.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISLNK(info.st_mode);
        *planted = isLink && !mayFollow(folder, info.st_uid, state);
        return isLink ? !*planted : mayFollow(folder, anyone, state);
    }
}

int openFolderOf(const QByteArray &path, QByteArray *lastPart, bool *followLast, QString *planted)
{
    const int slash = path.lastIndexOf('/');
    *lastPart = path.mid(slash + 1);
    if (lastPart->isEmpty() && slash >= 0)
        *lastPart = ".";
    const QByteArray folder = slash < 0 ? QByteArray(".") : path.left(slash + 1);
    Walk state;
    QByteArray plantedPart;
    int fd = walk(AT_FDCWD, folder, &state, &plantedPart);
    bool lastPlanted = false;
    if (fd >= 0)
        *followLast = mayFollowLast(fd, *lastPart, state, &lastPlanted);
    if (lastPlanted) {
        close(fd);
        fd = -1;
        plantedPart = path;
        errno = ELOOP;
    }
    if (state.planted || lastPlanted)
        *planted = QFile::decodeName(plantedPart);
    return fd;
}

}
