#ifndef READAHEAD_H
#define READAHEAD_H

#include <QString>

#include <atomic>

// Reads a file once from start to end, so that a check that visits its pages in the order of its
// trees then finds them in memory: a cold disk is read at its sequential speed, not seek by seek.
// A file that cannot be read is left to the check to report. The read ends early on a stop, or once
// ended is set.
void readAhead(const QString &fileName, const std::atomic<bool> &ended);

#endif
