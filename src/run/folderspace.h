#ifndef FOLDERSPACE_H
#define FOLDERSPACE_H

#include <QtGlobal>

struct Outcome;

// The working folder's space over a check: its file system's free space when the check began, and
// the extra space that the run would need at its peak. The databases are upgraded one after the
// other, each journal deleted at its commit, but each database keeps what it grew: so a
// database's peak adds to what those before it grew.
class FolderSpace
{
public:
    FolderSpace();

    // Takes a checked database's measure, and gives its outcome the folder's figures at its peak.
    // Returns false, with the cause that the disk is full, where the free space is short of them.
    bool fits(Outcome &outcome);

    bool measured() const { return m_needed >= 0; }
    qint64 needed() const { return m_needed; }
    // -1 where the file system did not tell.
    qint64 free() const { return m_free; }

private:
    qint64 m_free;
    qint64 m_grown = 0;
    qint64 m_needed = -1;
};

#endif
