#ifndef LOGSINK_H
#define LOGSINK_H

#include "messages.h"

#include <QtGlobal>

#include <cstdio>

// The log file named on the command line; null when none is open.
extern FILE *logFile;

// Writes one message as one entry of the log file; a fatal one then ends the process.
void logMessage(QtMsgType type, const char *msg);

// Opens the log file for appending and, only when that worked, makes it the destination of
// every Qt message. Returns whether it worked.
bool openLogFile(const char *path);
// Closes it at the end of a successful run; later messages are dropped.
void closeLogFile();

// Writes one of the tool's own entries through Qt's message channel, to the log file or, without
// one, to standard error. A critical one also goes to standard error when the log file has it,
// so that the installer sees the cause.
void logEntry(const Messages::Entry &entry);

#endif
