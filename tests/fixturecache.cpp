#include "fixturecache.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

static QString cacheFolder()
{
    const QString shared = qEnvironmentVariable("DBUPDATE_FIXTURE_CACHE");
    if (!shared.isEmpty())
        return shared;
    static const QTemporaryDir own;
    return own.path();
}

QString cachedFixture(const QString &name, const std::function<bool(const QString &folder)> &build)
{
    const QString cache = cacheFolder();
    if (!QDir().mkpath(cache))
        return QString();
    const QString folder = cache + '/' + name;
    // Building takes longer than the lock's usual stale time; a lock whose process has died is
    // still taken over.
    QLockFile lock(folder + ".lock");
    lock.setStaleLockTime(0);
    if (!lock.lock())
        return QString();
    if (QFileInfo::exists(folder))
        return folder;
    // Only a whole folder gets the name: a process that died while it built leaves none.
    QDir building(folder + ".building");
    if (!building.removeRecursively() || !QDir().mkpath(building.path()) || !build(building.path())
        || !QDir().rename(building.path(), folder))
        return QString();
    return folder;
}
