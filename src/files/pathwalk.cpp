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

    struct Walk
    {
        int links = 0;
        bool planted = false;
    };

    int walk(int start, const QByteArray &path, Walk *state, QByteArray *plantedPart);

    // Whether root would follow a link of that owner in the folder: anyone who may write a folder
    // of root's could have put it there.
    bool mayFollow(int folder, uid_t linkOwner)
    {
        struct stat info;
        if (geteuid() != 0 || fstat(folder, &info) != 0
            || (info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
            return true;
        return linkOwner == 0 || linkOwner == info.st_uid;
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
        if (!mayFollow(folder, info.st_uid)) {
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
        return openat(folder, part.constData(), folderFlags | O_NOFOLLOW);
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
}

int openFolderOf(const QByteArray &path, QByteArray *lastPart, QString *planted)
{
    const int slash = path.lastIndexOf('/');
    *lastPart = path.mid(slash + 1);
    if (lastPart->isEmpty() && slash >= 0)
        *lastPart = ".";
    const QByteArray folder = slash < 0 ? QByteArray(".") : path.left(slash + 1);
    Walk state;
    QByteArray plantedPart;
    const int fd = walk(AT_FDCWD, folder, &state, &plantedPart);
    if (state.planted)
        *planted = QFile::decodeName(plantedPart);
    return fd;
}

}
