#ifndef LOGREPORTER_H
#define LOGREPORTER_H

#include "reporter.h"

// Writes the run's entries to the log: each database's begin and outcome, the databases not
// opened, and the run's end.
class LogReporter : public Reporter
{
public:
    explicit LogReporter(bool check) : m_check(check) { }

    void wouldBeCreated(const QString &file) override;
    void interrupted(const QString &file) override;
    void begins(const QString &file) override;
    void created(const QString &file) override;
    void ended(const Outcome &outcome, bool existed) override;
    void notOpened(const NotOpened &notOpened) override;
    void spaceMeasured(qint64 needed, qint64 free) override;
    void runEnded(int status, int stopSignal, qint64 milliseconds) override;

private:
    bool m_check;
};

#endif
