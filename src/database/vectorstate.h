#ifndef VECTORSTATE_H
#define VECTORSTATE_H

struct sqlite3;

// Qt 6 hashes a string with 256-bit vector instructions and leaves the upper halves of the vector
// registers marked in use, and the C library's AVX-512 copies never clear them. Until something
// does, every SSE instruction that SQLite executes waits on those halves: on this tool's machine
// a million-row copy took 0.43 s instead of 0.30 s. So the connection's statements clear them as
// they run, a few instructions every thousand steps of SQLite's virtual machine.
void clearVectorStateWhileRunning(sqlite3 *db);

#endif
