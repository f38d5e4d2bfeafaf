#ifndef PROGRESSREPORTER_H
#define PROGRESSREPORTER_H

#include "reporter.h"

// Shows a database's turn on the progress line, from its begin to its outcome.
class ProgressReporter : public Reporter
{
public:
    void begins(const QString &file) override;
    void ended(const Outcome &outcome, bool existed) override;
};

#endif
