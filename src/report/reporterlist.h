#ifndef REPORTERLIST_H
#define REPORTERLIST_H

#include "reporter.h"

#include <vector>

// The reporters a run tells its events, each event to each in the order they were added.
class ReporterList : public Reporter
{
public:
    void add(Reporter *reporter) { m_reporters.push_back(reporter); }

    void wouldBeCreated(const QString &file) override;
    void interrupted(const QString &file) override;
    void begins(const QString &file) override;
    void created(const QString &file) override;
    void ended(const Outcome &outcome, bool existed) override;
    void notOpened(const NotOpened &notOpened) override;
    void spaceMeasured(qint64 needed, qint64 free) override;
    bool writeReport(int status, int stopSignal) override;
    void runEnded(int status, int stopSignal, qint64 milliseconds) override;

private:
    std::vector<Reporter *> m_reporters;
};

#endif
