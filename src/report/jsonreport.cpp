/*
 * Gathers what a run, check or status report tells it into JSON values, and turns them into text
 * only in write(). Each database's entry starts from database(), which sets the common keys,
 * mostly to null, and the callers fill in what they know. Entries from ended(), wouldBeCreated()
 * and notOpened() pass through append(), which adds a check's own keys; addStatus() stores its
 * entry directly. What interrupted() notes must arrive before that database's entry, and
 * everything else before write().
 */
#include "jsonreport.h"

#include "causetable.h"
#include "logsink.h"
#include "messages.h"
#include "standardoutput.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

// Escaped as the log quotes it, so that a script reads what the engineer reads, and a line
// separator in it cannot break the document's one line.
static QJsonValue escapedOrNull(const OutsideText &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text.escaped());
}

static QJsonValue versionValue(int version)
{
    // Zero is a version like any other and is written as 0; -1 becomes null.
    return version < 0 ? QJsonValue() : QJsonValue(version);
}

static QJsonObject database(const QString &file, bool existed, const QString &result)
{
    // The keys stand here even where nothing is known, so a script can tell null from a misspelt
    // key.
    return {{"file", file},
            {"existed", existed},
            {"result", result},
            {"versionBefore", QJsonValue()},
            {"versionAfter", QJsonValue()},
            {"cause", QJsonValue()},
            {"causeText", QJsonValue()},
            {"nextStep", QJsonValue()},
            {"lockHolder", QJsonValue()},
            {"seconds", QJsonValue()}};
}

static QJsonValue bytesOrNull(qint64 bytes)
{
    // A double holds whole numbers exactly up to 2^53, about 9 PB. Zero bytes is a measurement and
    // stays 0.
    return bytes < 0 ? QJsonValue() : QJsonValue(double(bytes));
}

static QString resultOf(const Outcome &outcome, bool check)
{
    // The order decides: a stopped check that did not succeed would otherwise be given as
    // "unreadable" or "would-fail".
    if (outcome.cause == Outcome::Cause::CheckStopped)
        return "stopped";
    if (!outcome.succeeded && !outcome.hasUpgradeSteps)
        return "unreadable";
    if (!outcome.succeeded)
        return check ? "would-fail" : "failed";
    if (!outcome.hasUpgradeSteps)
        return "no-steps";
    // Version 2 gives "current" in a run as well, even for profile.db, whose settings a run
    // refreshes.
    if (outcome.versionBefore == 2)
        return "current";
    return check ? "would-upgrade" : "upgraded";
}

void JsonReport::ended(const Outcome &outcome, bool existed)
{
    const bool check = m_mode == Mode::Check;
    QJsonObject entry = database(outcome.file, existed, resultOf(outcome, check));
    entry["versionBefore"] = versionValue(outcome.versionBefore);
    // Only a successful run with upgrade steps ends at version 2. A check that finds version 1
    // therefore gives 1 both before and after, with the result "would-upgrade".
    const bool upgraded = outcome.succeeded && !check && outcome.hasUpgradeSteps;
    entry["versionAfter"] = versionValue(upgraded ? 2 : outcome.versionBefore);
    // A negative time was not measured and leaves the null; 1500 ms becomes 1.5.
    if (outcome.milliseconds >= 0)
        entry["seconds"] = outcome.milliseconds / 1000.0;
    if (check) {
        entry["spaceNeeded"] = bytesOrNull(outcome.spaceNeeded);
        entry["spaceFree"] = bytesOrNull(outcome.spaceFree);
    }
    if (!outcome.succeeded) {
        entry["cause"] = QString(causeEntry(outcome.cause).keyword);
        entry["causeText"] = Messages::causeText(outcome);
        entry["nextStep"] = Messages::nextStep(outcome);
    }
    if (!outcome.succeeded && outcome.lockHolderPid > 0)
        entry["lockHolder"] = QJsonObject{{"pid", outcome.lockHolderPid},
                                          {"name", escapedOrNull(outcome.lockHolderName)}};
    // Unlike "lockHolder", which is null where it does not apply, "refusedRow" is missing from
    // every other entry, and "collidesWith" from a row with no collision key.
    if (!outcome.succeeded && outcome.cause == Outcome::Cause::RefusedRow) {
        QJsonObject row{{"table", outcome.refusedTable.escaped()},
                        {"key", escapedOrNull(outcome.refusedKey)}};
        if (!outcome.collision.key.isEmpty())
            row["collidesWith"] = outcome.collision.key.escaped();
        entry["refusedRow"] = row;
    }
    append(entry);
}

void JsonReport::wouldBeCreated(const QString &file)
{
    append(database(file, false, "would-create"));
}

void JsonReport::notOpened(const NotOpened &notOpened)
{
    // Existence is looked up at the time of this call, since the outcome that would tell it never
    // came.
    for (const QString &file : notOpened.files)
        append(database(file, QFileInfo::exists(file), "not-opened"));
}

void JsonReport::interrupted(const QString &file)
{
    m_interrupted << file;
}

// A check's databases tell, as a status report's do, whether an interrupted run was found in them,
// and each has the space's keys, null where nothing was measured.
void JsonReport::append(QJsonObject entry)
{
    if (m_mode == Mode::Check) {
        // Matched by the file name as given, so interrupted() and the entry must use the same
        // spelling.
        entry["interrupted"] = m_interrupted.contains(entry["file"].toString());
        // An entry from ended() already has both keys, and its values must not be overwritten with
        // null.
        for (const char *key : {"spaceNeeded", "spaceFree"}) {
            if (!entry.contains(key))
                entry[key] = QJsonValue();
        }
    }
    m_databases.append(entry);
}

void JsonReport::spaceMeasured(qint64 needed, qint64 free)
{
    m_spaceNeeded = needed;
    m_spaceFree = free;
}

void JsonReport::addStatus(const QString &file, bool exists, int version, const Outcome &unreadable,
                           bool interrupted)
{
    // An unreadable version is tested before the name, so a damaged qc.db is "unreadable" and not
    // "no-steps".
    QString result = "absent";
    if (exists && version < 0)
        result = "unreadable";
    else if (exists && file == "qc.db")
        result = "no-steps";
    else if (exists)
        result = version == 2 ? "current" : "would-upgrade";
    QJsonObject entry = database(file, exists, result);
    entry["versionBefore"] = versionValue(exists ? version : -1);
    // A status report changes nothing, so both versions are the same.
    entry["versionAfter"] = entry["versionBefore"];
    // Tested apart from the version: an entry can be "current" and still carry a cause.
    if (unreadable.cause != Outcome::Cause::None) {
        entry["cause"] = QString(causeEntry(unreadable.cause).keyword);
        entry["causeText"] = Messages::causeText(unreadable);
        entry["nextStep"] = Messages::nextStep(unreadable);
    }
    entry["interrupted"] = interrupted;
    m_databases.append(entry);
}

void JsonReport::addTranslation(const OutsideText &name, const OutsideText &file)
{
    m_translations.append(QJsonObject{{"name", name.escaped()}, {"file", escapedOrNull(file)}});
}

void JsonReport::noteRefusal(const QString &cause, const QString &causeText)
{
    // Without this call both texts stay empty, and write() gives them as null.
    m_cause = cause;
    m_causeText = causeText;
}

bool JsonReport::writeReport(int status, int stopSignal)
{
    return write(status, stopSignal);
}

static QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

bool JsonReport::write(int status, int stopSignal) const
{
    // Indexed by the value of Mode, so the names must keep the order of the enum.
    static const char *const modes[] = {"run", "check", "status"};
    // Exactly one of "exitStatus" and "stoppedBy" is set: a run ended by SIGTERM has a null status
    // and "SIGTERM". "logComplete" is null where no log was named, which differs from false, a log
    // that lacks entries.
    QJsonObject report{
        {"mode", modes[int(m_mode)]},
        {"version", m_toolVersion},
        {"exitStatus", stopSignal != 0 ? QJsonValue() : QJsonValue(status)},
        {"stoppedBy",
         stopSignal != 0 ? QJsonValue(Messages::signalName(stopSignal)) : QJsonValue()},
        {"cause", textOrNull(m_cause)},
        {"causeText", textOrNull(m_causeText)},
        {"translations", m_translations},
        {"logComplete", m_logNamed ? QJsonValue(logComplete()) : QJsonValue()},
        {"databases", m_databases}};
    if (m_mode == Mode::Check) {
        report["spaceNeeded"] = bytesOrNull(m_spaceNeeded);
        report["spaceFree"] = bytesOrNull(m_spaceFree);
    }
    // The compact form has no line breaks of its own, so the newline added here is the only one
    // and ends the document.
    return writeToStandardOutput(QJsonDocument(report).toJson(QJsonDocument::Compact) + '\n');
}
