#ifndef JSONREPORT_H
#define JSONREPORT_H

#include "reporter.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// What a run, a check or a status report found, as one JSON document for the scripts that call
// the tool: each database's versions, its result and cause as keywords that stay the same from
// one release to the next, and the cause and the next step in words.
// A run's document goes to standard output once the run has ended, before the log's last entry,
// which then tells the status that the document could not be written.
class JsonReport : public Reporter
{
public:
    enum class Mode { Run, Check, Status };

    JsonReport(Mode mode, const QString &toolVersion) : m_mode(mode), m_toolVersion(toolVersion) { }

    void wouldBeCreated(const QString &file) override;
    void interrupted(const QString &file) override;
    void ended(const Outcome &outcome, bool existed) override;
    void notOpened(const NotOpened &notOpened) override;
    void spaceMeasured(qint64 needed, qint64 free) override;
    bool writeReport(int status, int stopSignal) override;
    // A status report's database: its version, -1 where it could not be read, why it could not be
    // read or what beside it the next run refuses (its cause None where nothing is wrong), and
    // whether a run was cut short in it and left its journal.
    void addStatus(const QString &file, bool exists, int version, const Outcome &unreadable,
                   bool interrupted);
    // A translation that loaded from the file, or, with no file, that was not found.
    void addTranslation(const OutsideText &name, const OutsideText &file);
    // The command line named a log file: the document tells whether the log got every entry.
    void noteLogNamed() { m_logNamed = true; }
    // Where the run did not even begin: why, as a keyword and in words.
    void noteRefusal(const QString &cause, const QString &causeText);

    // Writes the document on one line; stopSignal is the signal that stopped the run, or 0.
    // Returns whether standard output took it.
    bool write(int status, int stopSignal) const;

private:
    void append(QJsonObject entry);

    Mode m_mode;
    QString m_toolVersion;
    QJsonArray m_databases;
    QStringList m_interrupted;
    qint64 m_spaceNeeded = -1;
    qint64 m_spaceFree = -1;
    QJsonArray m_translations;
    bool m_logNamed = false;
    QString m_cause;
    QString m_causeText;
};

#endif
