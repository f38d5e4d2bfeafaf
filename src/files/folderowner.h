#ifndef FOLDEROWNER_H
#define FOLDEROWNER_H

#include <QString>

#include <sys/types.h>

// The installer runs as root, the analyser software as the owner of the databases' folder. Run
// as root in a folder that another user owns, the tool becomes that user for good, before it
// opens or creates any file: what it creates is then the owner's, and no link that the owner
// puts in the folder leads it to a file that the owner could not reach.
namespace FolderOwner {

// Takes the identity of the working folder's owner where the process is root and the folder is
// another user's: that user's id, and the primary and supplementary groups that the user and
// group databases give that user, as a login would. Returns why that failed (a user id without an
// entry in the user database, too), or an empty text; after a failure the process must touch
// nothing.
QString takeIdentity();

// The owner's name once the run has taken its identity; empty while it runs as itself.
QString identityTaken();

// The name of the user that owns the file, or its number where it has no name.
QString ownerOf(const QString &file);

// The name of the user with that id, or its number where it has no name.
QString userName(uid_t uid);

// The name of the user the process runs as.
QString runningUser();

}

#endif
