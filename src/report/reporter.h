#ifndef REPORTER_H
#define REPORTER_H

#include "outcome.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

// A run that ended at a failure or a stop: the databases after it, which it did not open (none
// where a check went on past its failures).
struct NotOpened
{
    QStringList files;
    // The database that failed; empty where a stop ended the run.
    QString failedFile;
    int stopSignal = 0;
    // The databases that the run upgraded before the failure.
    QStringList upgraded;
};

// What a run tells of its databases, each event once and in order. Each channel (the log,
// standard error, standard output, the progress line) is a reporter that words its own lines, and
// takes the events it has lines for.
class Reporter
{
public:
    virtual ~Reporter() = default;

    // A check found the database missing: a run would create it.
    virtual void wouldBeCreated(const QString &) { }
    // A check found the journal of an interrupted run beside the database, which its open then
    // plays back: the one change that a check makes.
    virtual void interrupted(const QString &) { }
    virtual void begins(const QString &) { }
    // The database was missing, and this run created it.
    virtual void created(const QString &) { }
    // existed: whether the file was there when its turn began.
    virtual void ended(const Outcome &, bool /*existed*/) { }
    virtual void notOpened(const NotOpened &) { }
    // What a check measured of the folder: the extra space the run needs at its peak, and the free
    // space (-1 where the file system did not tell), in bytes.
    virtual void spaceMeasured(qint64 /*needed*/, qint64 /*free*/) { }
    // The report on standard output, for a script, written before the run's last entries, so that
    // they tell the status the process ends with. Returns false where standard output did not
    // take it: the run then ends with status 1.
    virtual bool writeReport(int /*status*/, int /*stopSignal*/) { return true; }
    // stopSignal is the signal that stopped the run, or 0.
    virtual void runEnded(int /*status*/, int /*stopSignal*/, qint64 /*milliseconds*/) { }
};

#endif
