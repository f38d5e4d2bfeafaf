#include "lockholder.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <iterator>
#include <limits>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// SQLite's unix locks: the pending byte at 1 GiB, the reserved byte after it, then the 510 bytes
// of the shared range.
static const qint64 pendingByte = 0x40000000;
static const qint64 reservedByte = pendingByte + 1;
static const qint64 lastSharedByte = pendingByte + 2 + 510 - 1;

static QString commandName(const QString &pid)
{
    QFile comm("/proc/" + pid + "/comm");
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

// A line of /proc/locks: "1: POSIX  ADVISORY  WRITE 1234 fe:00:10952883 1073741824 1073741825".
// A process that waits for a lock is shown on a line of its own, marked "->": it holds nothing.
// SQLite takes only record locks, a process's (POSIX) or an open file's (OFDLCK); a flock() or a
// lease on the file stands in no connection's way, so its holder is none.
struct LockLine
{
    bool valid = false;
    qint64 pid = 0;
    unsigned major = 0;
    unsigned minor = 0;
    qulonglong inode = 0;
    qint64 start = 0;
    qint64 end = 0;
};

static LockLine parsed(const QString &line)
{
    const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
    LockLine lock;
    if (fields.size() < 8 || (fields.at(1) != "POSIX" && fields.at(1) != "OFDLCK"))
        return lock;
    const QStringList device = fields.at(5).split(':');
    bool numbers[5] = {};
    lock.pid = fields.at(4).toLongLong(&numbers[0]);
    if (device.size() == 3) {
        lock.major = device.at(0).toUInt(&numbers[1], 16);
        lock.minor = device.at(1).toUInt(&numbers[2], 16);
        lock.inode = device.at(2).toULongLong(&numbers[3]);
    }
    lock.start = fields.at(6).toLongLong(&numbers[4]);
    lock.end
        = fields.at(7) == "EOF" ? std::numeric_limits<qint64>::max() : fields.at(7).toLongLong();
    lock.valid = std::all_of(std::begin(numbers), std::end(numbers), [](bool ok) { return ok; });
    return lock;
}

LockHolder LockHolder::of(const QString &fileName, Bytes bytes)
{
    LockHolder holder;
    struct stat status;
    QFile locks("/proc/locks");
    if (stat(QFile::encodeName(fileName).constData(), &status) != 0
        || !locks.open(QIODevice::ReadOnly))
        return holder;
    const qint64 first = bytes == Bytes::All ? pendingByte : reservedByte;
    const qint64 last = bytes == Bytes::All ? lastSharedByte : reservedByte;
    for (const QByteArray &text : locks.readAll().split('\n')) {
        const LockLine lock = parsed(QString::fromLatin1(text));
        if (!lock.valid || lock.major != major(status.st_dev) || lock.minor != minor(status.st_dev)
            || lock.inode != status.st_ino || lock.start > last || lock.end < first
            || lock.pid == getpid())
            continue;
        holder.m_locked = true;
        holder.m_pid = qMax<qint64>(lock.pid, 0);
        if (holder.m_pid == 0)
            continue;
        holder.m_name = commandName(QString::number(holder.m_pid));
        holder.m_thisProgram = !holder.m_name.isEmpty() && holder.m_name == commandName("self");
        break;
    }
    return holder;
}
