#include "notafile.h"

#include <QFile>

#include <sys/stat.h>

QString notAFile(const QString &name)
{
    struct stat info;
    if (stat(QFile::encodeName(name).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return QString();
    if (S_ISFIFO(info.st_mode))
        return "a FIFO";
    if (S_ISSOCK(info.st_mode))
        return "a socket";
    if (S_ISDIR(info.st_mode))
        return "a folder";
    return "a device";
}
