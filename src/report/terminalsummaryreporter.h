#ifndef TERMINALSUMMARYREPORTER_H
#define TERMINALSUMMARYREPORTER_H

#include "reporter.h"

#include <QStringList>

// The run's last line on standard error, where a person reads it (a terminal, or standard error
// in place of the log): what became of each database, and what to do next. Every end has it,
// a success, a failure and a stop alike.
class TerminalSummaryReporter : public Reporter
{
public:
    explicit TerminalSummaryReporter(bool check) : m_check(check) { }

    // Where standard error is a terminal, or carries the messages because no log is open.
    static bool wanted();

    void wouldBeCreated(const QString &file) override;
    void ended(const Outcome &outcome, bool existed) override;
    void notOpened(const NotOpened &notOpened) override;
    void runEnded(int status, int stopSignal, qint64 milliseconds) override;

private:
    QString resultOf(const Outcome &outcome) const;

    bool m_check;
    QStringList m_results;
    // What to do next, for the first database that needs it.
    QString m_nextStep;
};

#endif
