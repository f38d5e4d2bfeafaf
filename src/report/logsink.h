#ifndef LOGSINK_H
#define LOGSINK_H

#include "messages.h"

#include <QtGlobal>

#include <cstdio>

// The log file named on the command line; null when none is open.
extern FILE *logFile;

// Writes one message as one entry of the log file; a fatal one then ends the process.
void logMessage(QtMsgType type, const char *msg);

// Opens the log file, by its name in the folder open as folderFd, for appending, and creates it
// where it is missing, without following a link there and without waiting for a reader of a FIFO.
// followLinks false: not even a link that is there. Returns the descriptor, or -1 with errno set;
// created tells whether this call made it.
int openLogFile(int folderFd, const char *name, bool followLinks, bool *created);
// Makes the open log file the destination of every Qt message.
void useLogFile(int fd);
// Without a log file, the messages go to standard error.
void useStandardError();
// Puts the log's entries so far on the disk: a run's last entries must outlive a power cut.
void syncLogFile();
// Whether every entry so far reached the open log file.
bool logComplete();
// Closes it at the end of a successful run; later messages are dropped.
void closeLogFile();

// Writes one of the tool's own entries through Qt's message channel, to the log file or, without
// one, to standard error.
void logEntry(const Messages::Entry &entry);

#endif
