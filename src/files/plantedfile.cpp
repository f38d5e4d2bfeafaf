#include "plantedfile.h"

#include "folderowner.h"
#include "sharedfolder.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PlantedFile {

bool ruleApplies(const QString &file)
{
    uid_t folderOwner = 0;
    return rootInSharedFolder(file, &folderOwner);
}

static bool readAll(int fd, QByteArray *bytes)
{
    char buffer[65536];
    for (;;) {
        const ssize_t length = read(fd, buffer, sizeof buffer);
        if (length == 0)
            return true;
        if (length < 0)
            return false;
        bytes->append(buffer, int(length));
    }
}

bool readOwned(const QString &file, QByteArray *bytes, QString *owner)
{
    uid_t folderOwner = 0;
    rootInSharedFolder(file, &folderOwner);
    const int fd = open(QFile::encodeName(file).constData(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool read = false;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        if (info.st_uid == 0 || info.st_uid == folderOwner)
            read = readAll(fd, bytes);
        else
            *owner = FolderOwner::userName(info.st_uid);
    }
    close(fd);
    return read;
}

}
