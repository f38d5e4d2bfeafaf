#ifndef SHAREDFOLDER_H
#define SHAREDFOLDER_H

#include <QString>

#include <sys/types.h>

// Whether the process runs as root and others than the owner of the name's folder may write that
// folder: anyone of them could have put a link there, which root would follow or write through.
// The folder's owner is given back where it is.
bool rootInSharedFolder(const QString &name, uid_t *folderOwner);

#endif
