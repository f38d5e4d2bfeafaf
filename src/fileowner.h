#ifndef FILEOWNER_H
#define FILEOWNER_H

#include <QString>

// A file that the process has just created as root goes to the owner and group of its folder.
// The installer runs as root, the analyser software as the folder's owner, which has to go on
// writing its databases and the log. Run as anyone else, it does nothing.
void giveToFolderOwner(const QString &file);

#endif
