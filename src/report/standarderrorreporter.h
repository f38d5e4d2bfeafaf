#ifndef STANDARDERRORREPORTER_H
#define STANDARDERRORREPORTER_H

#include "reporter.h"

// Tells the installer on standard error why a database failed, where the log file has the
// entries, and which databases a failed run upgraded before the failure.
class StandardErrorReporter : public Reporter
{
public:
    explicit StandardErrorReporter(bool check) : m_check(check) { }

    void ended(const Outcome &outcome, bool existed) override;
    void notOpened(const NotOpened &notOpened) override;

private:
    bool m_check;
};

#endif
