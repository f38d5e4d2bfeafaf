#include "folderspace.h"

#include "outcome.h"

#include <sys/statvfs.h>

// The blocks free to a user that is not root: the run may take the folder owner's identity.
static qint64 freeSpace()
{
    struct statvfs fileSystem;
    if (statvfs(".", &fileSystem) != 0)
        return -1;
    return qint64(fileSystem.f_bavail) * qint64(fileSystem.f_frsize);
}

FolderSpace::FolderSpace() : m_free(freeSpace()) { }

bool FolderSpace::fits(Outcome &outcome)
{
    if (outcome.spaceNeeded < 0)
        return true;
    outcome.spaceNeeded += m_grown;
    outcome.spaceFree = m_free;
    m_grown += outcome.spaceGrown;
    m_needed = qMax(m_needed, outcome.spaceNeeded);
    if (m_free < 0 || outcome.spaceNeeded <= m_free)
        return true;
    outcome.cause = Outcome::Cause::DiskFull;
    outcome.succeeded = false;
    return false;
}
