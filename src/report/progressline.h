#ifndef PROGRESSLINE_H
#define PROGRESSLINE_H

#include <QString>
#include <QtGlobal>

// Where standard error is a terminal, a database's work that lasts more than a second shows one
// line there: which database, what it does or waits for, and how far. It is rewritten in place,
// cut to the terminal's width, erased before any other message reaches the terminal, and erased
// at the end of the database's turn. Nothing of it goes to the log or to a standard error that is
// not a terminal.
namespace ProgressLine {

// Starts the line's thread where standard error is a terminal. Called once the log is set up, so
// that every message on standard error comes after the line is erased.
void watchTerminal();
// Whether the line is shown at all.
bool shown();

void begin(const QString &file);
// The share of the file that the damage check has read.
void checkRead(const QString &file, qint64 bytes, qint64 total);
// The step the upgrade is at, of how many.
void step(int number, int total);
// The step copies the rows of a table, of the given count (-1 where it is not known); each row
// written from now on until the next step is one of them.
void copying(const QString &table, qint64 rows);
// The step builds an index of the table, which sorts all its rows.
void indexing(const QString &table);
// A row written; called for every row, so it only counts.
void rowWritten();
// The steps are done, and the turn waits for the damage checks.
void stepsDone();
void committing();
// A wait within a statement, told over and over while it lasts and shown for as long as it is
// told: for the damage checks to let go of the file, or for another program's lock, whose holder
// has pid 0 where the kernel named none.
void checksWait();
void lockWait(qint64 pid, const QString &name, qint64 waitedMilliseconds,
              qint64 timeoutMilliseconds);
void end();

}

#endif
