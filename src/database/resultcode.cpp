#include "resultcode.h"

#include <QSqlError>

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
