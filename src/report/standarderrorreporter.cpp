#include "standarderrorreporter.h"

#include "logsink.h"
#include "messages.h"

#include <cstdio>

// Without a log file, the outcome entry is on standard error already. A qc.db that cannot be
// opened fails no run, but the installer must hear of it all the same.
void StandardErrorReporter::ended(const Outcome &outcome, bool)
{
    const Messages::Entry entry = Messages::outcome(outcome, m_check);
    const bool unopenedWithoutSteps = !outcome.hasUpgradeSteps && !outcome.succeeded;
    if (logFile && (entry.type == QtCriticalMsg || unopenedWithoutSteps))
        std::fputs(Messages::criticalOnStandardError(entry.text).constData(), stderr);
}

// Before the failure: qc.db, which fails no run, comes last.
void StandardErrorReporter::notOpened(const NotOpened &notOpened)
{
    if (m_check || notOpened.failedFile.isEmpty() || notOpened.upgraded.isEmpty())
        return;
    const QStringList &upgraded = notOpened.upgraded;
    std::fputs(Messages::onStandardError(
                   QString("%1 %2 upgraded; run dbupdate again once %3's cause is fixed")
                       .arg(upgraded.join(", "), upgraded.size() == 1 ? "was" : "were",
                            notOpened.failedFile))
                   .constData(),
               stderr);
}
