#ifndef CHECKLINEREPORTER_H
#define CHECKLINEREPORTER_H

#include "reporter.h"

// A check's line on standard output for each database: its version and what a run would do.
class CheckLineReporter : public Reporter
{
public:
    void wouldBeCreated(const QString &file) override;
    void interrupted(const QString &file) override;
    void ended(const Outcome &outcome, bool existed) override;
    void notOpened(const NotOpened &notOpened) override;
    void spaceMeasured(qint64 needed, qint64 free) override;
    bool writeReport(int status, int stopSignal) override;

private:
    void writeLine(const QString &file, const QString &state, const QString &result);

    bool m_written = true;
    QStringList m_interrupted;
};

#endif
