#include "hotjournal.h"

#include "lockholder.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A rollback journal's header: the magic, then the number of pages that follow it.
static const char journalMagic[] = "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7";
static const int journalMagicSize = 8;

// A write-ahead log's header: its magic, whose last bit names the byte order of its checksums,
// the format's version, the page size, a checkpoint number, two salts and the header's checksum.
// Each frame holds a header of its own (the page's number, the file's size after a commit, the
// log's salts and the checksum up to that frame), then the page.
static const quint32 walMagic = 0x377f0682;
static const quint32 walVersion = 3007000;
static const int walHeaderSize = 32;
static const int walFrameHeaderSize = 24;
static const int largestPageSize = 65536;

// Up to count bytes from the side file's start, read from what was opened: it is opened without
// blocking, since a FIFO put in its place would wait for a writer, and without following a link,
// and only a regular file is read, so that nothing put there after a look is read instead.
static QByteArray startOf(const QString &name, int count, bool *isLink)
{
    QByteArray bytes;
    const int fd = open(QFile::encodeName(name).constData(),
                        O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    *isLink = fd < 0 && errno == ELOOP;
    if (fd < 0)
        return bytes;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.resize(count);
        const ssize_t read = pread(fd, bytes.data(), size_t(count), 0);
        bytes.resize(read < 0 ? 0 : int(read));
    }
    close(fd);
    return bytes;
}

// SQLite plays back nothing of a journal whose header it does not find, or that counts no page.
static bool rollbackJournalIsHot(const QString &database, bool *isLink)
{
    const QByteArray header = startOf(database + "-journal", journalMagicSize + 4, isLink);
    return header.size() == journalMagicSize + 4
        && std::memcmp(header.constData(), journalMagic, journalMagicSize) == 0
        && qFromBigEndian<quint32>(header.constData() + journalMagicSize) != 0
        && QFileInfo(database).size() > 0
        && !LockHolder::of(database, LockHolder::Bytes::Reserved).locked();
}

// SQLite's checksum of a write-ahead log: two sums, carried on from the header through every
// frame, over pairs of 32-bit words.
static void addToChecksum(const uchar *bytes, int count, bool bigEndian, quint32 sum[2])
{
    for (int i = 0; i + 8 <= count; i += 8) {
        const quint32 first = bigEndian ? qFromBigEndian<quint32>(bytes + i)
                                        : qFromLittleEndian<quint32>(bytes + i);
        const quint32 second = bigEndian ? qFromBigEndian<quint32>(bytes + i + 4)
                                         : qFromLittleEndian<quint32>(bytes + i + 4);
        sum[0] += first + sum[1];
        sum[1] += second + sum[0];
    }
}

static bool checksumIs(const quint32 sum[2], const uchar *stored)
{
    return sum[0] == qFromBigEndian<quint32>(stored)
        && sum[1] == qFromBigEndian<quint32>(stored + 4);
}

// SQLite's recovery of the log reads frames until the first that its checksum or its salts
// refuse: a log whose first frame is refused holds nothing.
static bool hasValidFrame(const QByteArray &log)
{
    const auto *bytes = reinterpret_cast<const uchar *>(log.constData());
    if (log.size() < walHeaderSize)
        return false;
    const quint32 magic = qFromBigEndian<quint32>(bytes);
    const quint32 pageSize = qFromBigEndian<quint32>(bytes + 8);
    if ((magic & ~1u) != walMagic || qFromBigEndian<quint32>(bytes + 4) != walVersion
        || pageSize < 512 || pageSize > quint32(largestPageSize) || (pageSize & (pageSize - 1)) != 0
        || log.size() < qint64(walHeaderSize + walFrameHeaderSize) + pageSize)
        return false;
    const bool bigEndian = (magic & 1) != 0;
    quint32 sum[2] = {0, 0};
    addToChecksum(bytes, walHeaderSize - 8, bigEndian, sum);
    if (!checksumIs(sum, bytes + walHeaderSize - 8))
        return false;
    const uchar *frame = bytes + walHeaderSize;
    if (qFromBigEndian<quint32>(frame) == 0 || std::memcmp(frame + 8, bytes + 16, 8) != 0)
        return false;
    addToChecksum(frame, 8, bigEndian, sum);
    addToChecksum(frame + walFrameHeaderSize, int(pageSize), bigEndian, sum);
    return checksumIs(sum, frame + 16);
}

// A connection in write-ahead mode keeps a shared lock on the database for as long as it is open.
static bool writeAheadLogIsLeft(const QString &database, bool *isLink)
{
    const QByteArray log
        = startOf(database + "-wal", walHeaderSize + walFrameHeaderSize + largestPageSize, isLink);
    return hasValidFrame(log) && !LockHolder::of(database).locked();
}

bool hasHotJournal(const QString &database, QString *link)
{
    bool journalIsLink = false;
    bool logIsLink = false;
    const bool journalIsHot = rollbackJournalIsHot(database, &journalIsLink);
    const bool logIsLeft = writeAheadLogIsLeft(database, &logIsLink);
    if (journalIsLink || logIsLink)
        *link = database + (journalIsLink ? "-journal" : "-wal");
    return journalIsHot || logIsLeft;
}
