#include "hotjournal.h"

#include "lockholder.h"

#include <QFile>
#include <QFileInfo>

// A write-ahead log begins with a header of this many bytes; its frames follow.
static const qint64 walHeaderSize = 32;

// SQLite zeroes a journal's first byte where it keeps the file after a commit.
static bool rollbackJournalIsHot(const QString &database)
{
    // Only a regular file is opened: the open of a FIFO put in the journal's place would wait for
    // a writer.
    QFile journal(database + "-journal");
    if (QFileInfo(database).size() == 0 || !QFileInfo(journal).isFile()
        || !journal.open(QIODevice::ReadOnly))
        return false;
    const QByteArray first = journal.read(1);
    return !first.isEmpty() && first.at(0) != 0
        && !LockHolder::of(database, LockHolder::Bytes::Reserved).locked();
}

// A connection in write-ahead mode keeps a shared lock on the database for as long as it is open.
static bool writeAheadLogIsLeft(const QString &database)
{
    return QFileInfo(database + "-wal").size() > walHeaderSize
        && !LockHolder::of(database).locked();
}

bool hasHotJournal(const QString &database)
{
    return rollbackJournalIsHot(database) || writeAheadLogIsLeft(database);
}
