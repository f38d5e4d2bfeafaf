#ifndef FOLDERREACH_H
#define FOLDERREACH_H

#include <QString>

// SQLite opens a database by its full path, so the user the run acts as must be able to pass
// every folder on the working folder's path, from the root down: a folder of the owner's inside
// one of root's alone would otherwise fail only once the files were created.
namespace FolderReach {

// The first folder on the working folder's full path that the process may not pass; empty when
// it may pass them all.
QString firstNotPassable();

}

#endif
