#ifndef FIXTURECACHE_H
#define FIXTURECACHE_H

#include <QString>

#include <functional>

// A folder of files that takes long to make, such as databases and what clean runs make of them,
// made once and shared by the test processes that CTest runs side by side: the first process that
// asks for it builds it, the others wait for it and then copy from it, never write it. The folders
// live in DBUPDATE_FIXTURE_CACHE, which CTest empties before its run; without it, each process
// builds its own. build fills the empty folder it is given and returns false when it failed.
// Returns the folder, or an empty text when it could not be built.
QString cachedFixture(const QString &name, const std::function<bool(const QString &folder)> &build);

#endif
