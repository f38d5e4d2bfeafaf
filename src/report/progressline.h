#ifndef PROGRESSLINE_H
#define PROGRESSLINE_H

#include <QString>

// Where standard error is a terminal, a database's work that lasts more than a second shows one
// line there: which database, which stage, and how far. It is rewritten in place, erased before
// any other message reaches the terminal, and erased at the end of the database's turn. Nothing
// of it goes to the log or to a standard error that is not a terminal.
namespace ProgressLine {

enum class Stage { Check, Steps };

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
void end();

}

#endif
