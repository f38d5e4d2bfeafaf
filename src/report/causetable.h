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

#endif
