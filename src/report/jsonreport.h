#ifndef JSONREPORT_H
#define JSONREPORT_H

#include "reporter.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>

// What a run, a check or a status report found, as one JSON document for the scripts that call
// the tool: each database's versions, its result and cause as keywords that stay the same from
// one release to the next, and the cause and the next step in words.
// A run's document goes to standard output once the run has ended.
class JsonReport : public Reporter
{
public:
    enum class Mode { Run, Check, Status };

    explicit JsonReport(Mode mode) : m_mode(mode) { }

    void wouldBeCreated(const QString &file) override;
    void ended(const Outcome &outcome, bool existed) override;
    void notOpened(const NotOpened &notOpened) override;
    void runEnded(int status, int stopSignal, qint64 milliseconds) override;
    // A status report's database: its version, -1 where it could not be read, what its name leads
    // to where that is no file, and whether a run was cut short in it and left its journal.
    void addStatus(const QString &file, bool exists, int version, const QString &notAFileKind,
                   bool interrupted);

    // The document, on one line; stopSignal is the signal that stopped the run, or 0.
    QByteArray document(int status, int stopSignal) const;

private:
    Mode m_mode;
    QJsonArray m_databases;
};

#endif
