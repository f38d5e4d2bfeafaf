#include "logfilepath.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

// Where a path ends once its links are followed, as an absolute path; the file may not exist yet,
// and opening it for appending would then create it there.
static QString resolvedPath(const QString &path)
{
    QFileInfo info(path);
    // As many links as the system itself follows.
    for (int links = 0; info.isSymLink() && links < 40; ++links)
        info = QFileInfo(info.symLinkTarget());
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + '/' + info.fileName();
}

static bool sameFile(const QString &a, const QString &b)
{
    struct stat first;
    struct stat second;
    if (stat(QFile::encodeName(a).constData(), &first) == 0
        && stat(QFile::encodeName(b).constData(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return resolvedPath(a) == resolvedPath(b);
}

QString databaseNamedBy(const QString &logPath, const QStringList &databases)
{
    for (const QString &database : databases) {
        if (sameFile(logPath, database))
            return database;
    }
    return QString();
}
