#ifndef PLANTEDLINK_H
#define PLANTEDLINK_H

#include <QString>
#include <QStringList>

// In a folder that a group or everyone may write, anyone of them could have put a symbolic link
// there, pointing at any file of the machine; root, who may write every file, would follow it.
// Root follows such a link only where it, or the folder's owner, owns the link: the rule that
// the kernel applies in sticky folders. Run as anyone else, the tool follows links as usual.
namespace PlantedLink {

// The first of the names that is a link root may not follow; empty when there is none.
QString among(const QStringList &names);

// Whether the name may be followed where it is a link: false where root runs in a folder that
// others may write and the name is no link that root may follow, so that one planted later is
// not followed either.
bool mayFollow(const QString &name);

}

#endif
