#include "resultcode.h"

#include <QSqlError>

#include <cerrno>
#include <sqlite3.h>

// SQLite's primary result codes for a statement that the database refuses while the database
// itself is fine: a syntax error, a missing or existing object, a constraint, a value out of
// range. Every other code, and a failure that has none, is a fault of the database or its file.
bool isDatabaseFault(int resultCode)
{
    // An extended result code keeps the primary code in its low 8 bits.
    switch (resultCode & 0xff) {
    case SQLITE_ERROR:
    case SQLITE_TOOBIG:
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
        return false;
    default:
        return true;
    }
}

int resultCodeOf(const QSqlError &error)
{
    return error.nativeErrorCode().toInt();
}

bool isDatabaseFault(const QSqlError &error)
{
    bool isNumber = false;
    const int code = error.nativeErrorCode().toInt(&isNumber);
    return !isNumber || isDatabaseFault(code);
}

// SQLite gives a file it could not open or a failed read or write a code of its own, but the
// kernel's error tells what the cure is: a journal that no free inode is left for fills the disk
// as surely as a page that does not fit, and a sector that cannot be read is the disk's fault.
Outcome::Cause causeOf(int resultCode, int systemError)
{
    const int primary = resultCode & 0xff;
    if (primary != SQLITE_CANTOPEN && primary != SQLITE_IOERR)
        return causeOf(resultCode);
    switch (systemError) {
    case EIO:
        return Outcome::Cause::ReadWriteError;
    case ENOSPC:
    case EDQUOT:
        return Outcome::Cause::DiskFull;
    case EROFS:
        return Outcome::Cause::ReadOnly;
    default:
        return causeOf(resultCode);
    }
}

Outcome::Cause causeOf(int resultCode)
{
    switch (resultCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Outcome::Cause::Locked;
    case SQLITE_IOERR:
        return Outcome::Cause::ReadWriteError;
    case SQLITE_CORRUPT:
        return Outcome::Cause::Damaged;
    case SQLITE_FULL:
        return Outcome::Cause::DiskFull;
    case SQLITE_READONLY:
        return Outcome::Cause::ReadOnly;
    case SQLITE_CANTOPEN:
        return Outcome::Cause::CannotOpen;
    case SQLITE_NOTADB:
        return Outcome::Cause::NotADatabase;
    // Only a stop interrupts a statement.
    case SQLITE_INTERRUPT:
        return Outcome::Cause::Stopped;
    default:
        return Outcome::Cause::OtherFault;
    }
}
