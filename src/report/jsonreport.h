#ifndef JSONREPORT_H
#define JSONREPORT_H

#include "outcome.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>

// What a run, a check or a status report found, as one JSON document for the scripts that call
// the tool: each database's versions, its result and cause as keywords that stay the same from
// one release to the next, and the cause and the next step in words.
class JsonReport
{
public:
    enum class Mode { Run, Check, Status };

    explicit JsonReport(Mode mode) : m_mode(mode) { }

    void addOutcome(const Outcome &outcome, bool existed);
    // A database that a check found missing: a run would create it.
    void addWouldBeCreated(const QString &file);
    // A database that the run did not open, since an earlier one failed or the run was stopped.
    void addNotOpened(const QString &file, bool existed);
    // A status report's database: its version, -1 where it could not be read.
    void addStatus(const QString &file, bool exists, int version);

    // The document, on one line; stopSignal is the signal that stopped the run, or 0.
    QByteArray document(int status, int stopSignal) const;

private:
    Mode m_mode;
    QJsonArray m_databases;
};

#endif
