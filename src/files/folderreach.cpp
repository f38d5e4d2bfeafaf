#include "folderreach.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace FolderReach {

// The kernel asks for search permission on every folder of the path, the working folder's own
// included, with the process's effective user and groups.
QString firstNotPassable()
{
    const QString path = QDir::currentPath();
    QString folder;
    for (const QString &part : path.split('/', Qt::SkipEmptyParts)) {
        folder += '/' + part;
        if (faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), X_OK, AT_EACCESS) != 0)
            return folder;
    }
    return QString();
}

}
