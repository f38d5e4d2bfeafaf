#ifndef LOGSINK_H
#define LOGSINK_H

#include <QtGlobal>

#include <cstdio>

// The log file named on the command line; null when none is open.
extern FILE *logFile;

// Writes one message as one entry of the log file; a fatal one then ends the process.
void logMessage(QtMsgType type, const char *msg);

// Opens the log file for appending and, only when that worked, makes it the destination of
// every Qt message.
void openLogFile(const char *path);
// Closes it at the end of a successful run; later messages are dropped.
void closeLogFile();

#endif
