#include "hardlink.h"

#include "sharedfolder.h"

#include <QFile>

#include <sys/stat.h>

namespace HardLink {

QString among(const QStringList &names)
{
    for (const QString &name : names) {
        struct stat file;
        uid_t folderOwner = 0;
        if (lstat(QFile::encodeName(name).constData(), &file) == 0 && S_ISREG(file.st_mode)
            && file.st_nlink > 1 && rootInSharedFolder(name, &folderOwner))
            return name;
    }
    return QString();
}

}
