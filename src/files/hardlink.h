#ifndef HARDLINK_H
#define HARDLINK_H

#include <QString>
#include <QStringList>

// Where the kernel lets anyone link to a file that is not theirs (fs.protected_hardlinks 0), a
// member of a group that may write the folder can give any file of the machine a second name
// there, a database's or a journal's; root would write that file. Run as root in a folder that
// others may write, a name with more than one hard link is refused like a planted symbolic link.
namespace HardLink {

// The first of the names that has more than one hard link where that rule applies; empty when
// there is none.
QString among(const QStringList &names);

}

#endif
