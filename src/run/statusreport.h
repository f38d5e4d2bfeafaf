#ifndef STATUSREPORT_H
#define STATUSREPORT_H

// The versions of the working folder's databases, one line a database on standard output, read
// without taking any lock: a writer never waits for it, a run under way or another program's
// lock never keeps it waiting, and it writes nothing, not even a journal's rollback.
// Returns the exit status: 0 when every database there but qc.db could be read, and standard
// output took the report; 1 otherwise. With a report, standard
// output gets the report's document in place of the lines.
class JsonReport;
int printStatus(JsonReport *report = nullptr);

#endif
