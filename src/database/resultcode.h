#ifndef RESULTCODE_H
#define RESULTCODE_H

#include "outcome.h"

class QSqlError;

// Whether a failure is one of the database itself (locked, I/O error, full disk, damaged file),
// rather than a statement that the database refused while it is fine.
bool isDatabaseFault(int resultCode);
bool isDatabaseFault(const QSqlError &error);

// SQLite's result code of a failure that the driver reports; 0 when it gives none.
int resultCodeOf(const QSqlError &error);

// What a fault of the database with this result code means for the engineer.
Outcome::Cause causeOf(int resultCode);
// The same, where the kernel's error of the failed call is known as well (errno, or 0).
Outcome::Cause causeOf(int resultCode, int systemError);

#endif
