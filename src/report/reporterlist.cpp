/*
 * Passes each event of a run to every reporter in m_reporters, one after another, so that the
 * caller tells it once. The pointers are used unchecked, so none may be null.
 */
#include "reporterlist.h"

void ReporterList::wouldBeCreated(const QString &file)
{
    for (Reporter *reporter : m_reporters)
        reporter->wouldBeCreated(file);
}

void ReporterList::interrupted(const QString &file)
{
    for (Reporter *reporter : m_reporters)
        reporter->interrupted(file);
}

void ReporterList::begins(const QString &file)
{
    for (Reporter *reporter : m_reporters)
        reporter->begins(file);
}

void ReporterList::created(const QString &file)
{
    for (Reporter *reporter : m_reporters)
        reporter->created(file);
}

void ReporterList::ended(const Outcome &outcome, bool existed)
{
    for (Reporter *reporter : m_reporters)
        reporter->ended(outcome, existed);
}

void ReporterList::notOpened(const NotOpened &notOpened)
{
    for (Reporter *reporter : m_reporters)
        reporter->notOpened(notOpened);
}

void ReporterList::spaceMeasured(qint64 needed, qint64 free)
{
    for (Reporter *reporter : m_reporters)
        reporter->spaceMeasured(needed, free);
}

bool ReporterList::writeReport(int status, int stopSignal)
{
    bool written = true;
    // The call stands left of &&, so that a reporter still writes after an earlier one failed:
    // false, then true, stays false.
    for (Reporter *reporter : m_reporters)
        written = reporter->writeReport(status, stopSignal) && written;
    return written;
}

// The status goes on as given: a false from writeReport must already be counted in it.
void ReporterList::runEnded(int status, int stopSignal, qint64 milliseconds)
{
    for (Reporter *reporter : m_reporters)
        reporter->runEnded(status, stopSignal, milliseconds);
}
