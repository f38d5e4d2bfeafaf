#ifndef PATHWALK_H
#define PATHWALK_H

#include <QByteArray>
#include <QString>

// The kernel follows every link on a path by name, so a member of a group that may write a folder
// on the log's path could make a part of it a link to a folder of root's alone. The path is
// walked part by part instead, each part opened without following a link; a link is followed
// by reading the very link that was opened, and where root runs in a folder that others may
// write, only a link of root's or of that folder's owner is followed, the rule that the kernel
// applies in sticky folders. A folder in it of anyone else's is theirs to fill: below it, no link
// is followed at all.
namespace PathWalk {

// Opens the folder that holds the path's last part, which it gives back; -1 with errno set where
// that failed. Where a part, the last one too, is a link that root may not follow, planted names
// it (as the path reads up to that part) and errno is ELOOP. followLast tells whether the last
// part may be opened through a link: false where it is no link that root may follow and root
// follows no link of anyone's there, so that none put there after the look is followed.
int openFolderOf(const QByteArray &path, QByteArray *lastPart, bool *followLast, QString *planted);

}

#endif
