#include "messages.h"

#include "causetable.h"

#include <csignal>
#include <sqlite3.h>

namespace Messages {

// The signals that stop a run, by the names a shell gives them.
QString signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return compose("signal %1", signalNumber);
    }
}

QString stoppedBy(int signalNumber)
{
    return "the run was stopped by " + signalName(signalNumber);
}

// qc.db fails no run, since nothing upgrades or reads it here; but the analyser software reads
// it.
static QString repairWithoutSteps(const Outcome &outcome)
{
    return compose("restore %1 from a backup or repair it: it has no upgrade steps, but the "
                   "analyser software will not read it either",
                   outcome.file);
}

QString nextStep(const Outcome &outcome)
{
    if (!outcome.hasUpgradeSteps)
        return repairWithoutSteps(outcome);
    return causeEntry(outcome.cause).nextStep(outcome);
}

QString causeSummary(const Outcome &outcome)
{
    return causeEntry(outcome.cause).summary(outcome);
}

// What the log holds above the outcome entry, for a text that stands alone: the check's findings,
// each row on a line of its own, or SQLite's message.
static QString damageFound(const Outcome &outcome)
{
    const OutsideText found = outcome.error.withLineBreaksAs("; ");
    return outcome.check.isEmpty() ? compose(" (%1)", found.shortened())
                                   : compose(" (%1: %2)", outcome.check, found);
}

QString causeText(const Outcome &outcome)
{
    const CauseEntry &entry = causeEntry(outcome.cause);
    if (outcome.cause == Outcome::Cause::Damaged)
        return entry.summary(outcome) + damageFound(outcome);
    return entry.summary(outcome) + entry.detail(outcome);
}

static QString atVersion(const Outcome &outcome)
{
    return outcome.versionBefore < 0 ? QString()
                                     : compose(", at version %1", outcome.versionBefore);
}

// The time a database took, from its begin entry to its outcome, or the run took.
QString seconds(qint64 milliseconds)
{
    return QString::number(milliseconds / 1000.0, 'f', 2) + " s";
}

static QString took(const Outcome &outcome, const char *word)
{
    return outcome.milliseconds < 0 ? QString()
                                    : compose(" %1 %2", word, seconds(outcome.milliseconds));
}

static Entry successEntry(const Outcome &outcome, bool check)
{
    const QString &file = outcome.file;
    const QString time = took(outcome, "in");
    if (outcome.versionBefore != 2) {
        return {QtDebugMsg,
                compose("%1: %2 from version %3 to version 2%4", file,
                        check ? "would be upgraded" : "upgraded", outcome.versionBefore, time)};
    }
    if (file != "profile.db")
        return {QtDebugMsg, file + ": already at version 2" + time};
    return {QtDebugMsg,
            file + ": already at version 2; "
                + (check ? "a run would refresh the settings" : "the settings were refreshed")
                + time};
}

// Why qc.db, which has no upgrade steps, cannot be opened: the kernel's words where the run could
// not create it, SQLite's where SQLite could not open it.
static QString cannotBeOpened(const Outcome &outcome)
{
    if (outcome.cause == Outcome::Cause::NotCreated)
        return outcome.error.escaped();
    if (outcome.cause == Outcome::Cause::NotAFile
        || outcome.cause == Outcome::Cause::SideFileNotAFile)
        return causeSummary(outcome);
    return QString::fromUtf8(sqlite3_errstr(outcome.resultCode));
}

Entry outcome(const Outcome &outcome, bool check)
{
    const QString &file = outcome.file;
    if (!outcome.hasUpgradeSteps) {
        if (outcome.succeeded)
            return {QtDebugMsg,
                    file + (check ? ": opens" : ": opened") + took(outcome, "in")
                        + "; it has no upgrade steps"};
        return {QtWarningMsg,
                compose("%1: cannot be opened (%2)%3; %4", file, cannotBeOpened(outcome),
                        took(outcome, "after"), nextStep(outcome))};
    }
    if (outcome.succeeded)
        return successEntry(outcome, check);
    const CauseEntry &entry = causeEntry(outcome.cause);
    const QString time = took(outcome, "after");
    // A check that was cut short found no fault with the database.
    if (outcome.cause == Outcome::Cause::CheckStopped)
        return {QtWarningMsg,
                compose("%1: not checked to the end%2; left as it was%3: %4; %5", file, time,
                        atVersion(outcome), entry.summary(outcome), nextStep(outcome))};
    if (check)
        return {QtCriticalMsg,
                compose("%1: would not be upgraded%2: %3%4; %5", file, time, entry.summary(outcome),
                        entry.detail(outcome), nextStep(outcome))};
    // A file that the run created and then removed was never a database of the lab's.
    const QString leftAs = outcome.createdFileRemoved
        ? QString("removed again, since this run had created it")
        : "left as it was" + atVersion(outcome);
    return {QtCriticalMsg,
            compose("%1: not upgraded%2; %3: %4%5; %6", file, time, leftAs, entry.summary(outcome),
                    entry.detail(outcome), nextStep(outcome))};
}

Entry finished(int status, qint64 milliseconds, const OutsideText &outputRefusal)
{
    const QString entry
        = compose("dbupdate finished with status %1 in %2", status, seconds(milliseconds));
    if (outputRefusal.isEmpty())
        return {QtDebugMsg, entry};
    return {QtDebugMsg,
            compose("%1; standard output did not take the report: %2", entry, outputRefusal)};
}

QString interruptedRunFound()
{
    return "a run was interrupted; the check restores it first, as any run would";
}

QString interruptedRunRestored()
{
    return "a run had been interrupted, and the check restored it first, as any run would";
}

QString spaceNeeded(qint64 needed, qint64 free)
{
    const QString measured = compose("needs %1 free at its peak, %2 free", spaceSize(needed, true),
                                     spaceSize(free, false));
    return needed > free ? measured + "; " + freeMore(needed, free) : measured;
}

// Beside a log file, standard error holds the critical entries alone: what is above them in the
// log is in the log.
QByteArray criticalOnStandardError(const QString &entry)
{
    return onStandardError(QString(entry).replace(seeAbove, "see the log"));
}

QByteArray onStandardError(const QString &entry)
{
    return "dbupdate: " + entry.toLocal8Bit() + "\n";
}

QString danglingLink()
{
    return "it is a link to a file that does not exist";
}

QString ownerMayNotWrite(const OutsideText &fileOwner, const OutsideText &folderOwner)
{
    return compose("it belongs to %1, and the folder's owner %2 may not write it", fileOwner,
                   folderOwner);
}

}
