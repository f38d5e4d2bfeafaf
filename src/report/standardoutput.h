#ifndef STANDARDOUTPUT_H
#define STANDARDOUTPUT_H

#include "outsidetext.h"

#include <QByteArray>

// Standard output carries what a script reads: the check's lines, the status report, the JSON
// document, the usage. Writes the text at once; where it cannot be written (a full disk, a closed
// pipe), one line on standard error says so, the first time only. Returns whether it was written.
bool writeToStandardOutput(const QByteArray &text);
// Why standard output did not take a text, as the kernel said it; empty while it took them all.
OutsideText standardOutputRefusal();

#endif
