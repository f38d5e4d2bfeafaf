#ifndef CAUSETABLE_H
#define CAUSETABLE_H

#include "outcome.h"

#include <QString>

// Where the log holds a check's findings, above its outcome entry.
inline constexpr char seeAbove[] = "see above";

// One cause of a failure, as every channel words it: the keyword that scripts match, what an
// installer can show its user, what the engineer reads on, and what to do about it.
struct CauseEntry
{
    Outcome::Cause cause;
    const char *keyword;
    QString (*summary)(const Outcome &);
    QString (*detail)(const Outcome &);
    QString (*nextStep)(const Outcome &);
};

const CauseEntry &causeEntry(Outcome::Cause cause);

// A size as the lines give it, to a tenth of its unit ("1.2 GB"): rounded up where it is needed,
// down where it is free.
QString spaceSize(qint64 bytes, bool roundUp);
// The extra space the folder lacks, named with the folder: "free 0.4 GB more in FOLDER".
QString freeMore(qint64 needed, qint64 free);

#endif
