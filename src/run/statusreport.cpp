#include "statusreport.h"

#include "hotjournal.h"
#include "jsonreport.h"
#include "messages.h"
#include "notafile.h"
#include "resultcode.h"
#include "sidefile.h"
#include "standardoutput.h"
#include "upgraderun.h"
#include "versionread.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>

static const char connectionName[] = "dbupdate status";

// An immutable file is read without a lock and without looking at its journal, which SQLite
// would otherwise play back: a write. What another program is writing may be half there, so the
// version read is the one the file holds, committed or not.
namespace {
// The version a file holds, or why it could not be read.
struct VersionRead
{
    int version = -1;
    QSqlError error;
};
}

static VersionRead versionOf(const QString &file)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connectionName);
    db.setConnectOptions("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI");
    db.setDatabaseName(
        "file:"
        + QString::fromLatin1(QUrl::toPercentEncoding(QDir::current().absoluteFilePath(file), "/"))
        + "?immutable=1");
    VersionRead read;
    if (!db.open()) {
        read.error = db.lastError();
    } else {
        QSqlQuery query(db);
        if (!readSchemaVersion(query, &read.version)) {
            read.version = -1;
            read.error = query.lastError();
        }
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
    return read;
}

// Why a file that is there has no version to show, in the words of a run's outcome.
static Outcome whyUnreadable(const QString &file, const QString &notAFileKind,
                             const QSqlError &error)
{
    Outcome outcome;
    outcome.file = file;
    outcome.hasUpgradeSteps = file != "qc.db";
    if (!notAFileKind.isEmpty()) {
        outcome.cause = Outcome::Cause::NotAFile;
        outcome.error = OutsideText(notAFileKind);
        return outcome;
    }
    outcome.resultCode = resultCodeOf(error);
    outcome.cause = causeOf(outcome.resultCode);
    outcome.error = OutsideText(error.databaseText());
    return outcome;
}

// A journal, -wal or -shm beside a readable database that is no regular file: the next run refuses
// it. The cause is None where there is none.
static Outcome sideFileNotAFile(const QString &file)
{
    Outcome outcome;
    QString kind;
    outcome.sideFile = SideFile::notAFileBeside(file, &kind);
    if (outcome.sideFile.isEmpty())
        return outcome;
    outcome.file = file;
    outcome.hasUpgradeSteps = file != "qc.db";
    outcome.cause = Outcome::Cause::SideFileNotAFile;
    outcome.error = OutsideText(kind);
    return outcome;
}

// The database's version, "absent", or "version unknown" where it is unreadable, whether a run
// was cut short in it, and a journal or log beside it that is a link, which the next run refuses.
static QByteArray statusLine(const QString &file, bool exists, int version, bool interrupted,
                             const QString &link, const Outcome &unreadable)
{
    const QString state = !exists ? QString("absent")
        : version < 0             ? QString("version unknown")
                                  : QString("version %1").arg(version);
    QString note
        = interrupted ? QString("  a run was interrupted; the next run restores it first") : "";
    if (unreadable.cause != Outcome::Cause::None)
        note += "  " + Messages::causeText(unreadable) + "; " + Messages::nextStep(unreadable);
    if (!link.isEmpty())
        note += QString("  %1 is a link that SQLite does not follow; remove it before the next run")
                    .arg(link);
    return (file + "  " + state + note + "\n").toLocal8Bit();
}

int printStatus(JsonReport *report)
{
    int status = 0;
    bool written = true;
    for (const QString &file : UpgradeRun::databases) {
        const bool exists = QFileInfo::exists(file);
        // SQLite's read-only open of a FIFO would wait for a writer for good.
        const QString notAFileKind = notAFile(file);
        const VersionRead read = exists && notAFileKind.isEmpty() ? versionOf(file) : VersionRead();
        const int version = read.version;
        const Outcome unreadable = exists && version < 0
            ? whyUnreadable(file, notAFileKind, read.error)
            : sideFileNotAFile(file);
        // The status report holds no lock on any database, so it may open a journal and close it
        // again: there is no lock of its own that the close could drop.
        QString link;
        const bool interrupted = hasHotJournal(file, &link) && exists;
        // As in a run: qc.db has no upgrade steps, and one that cannot be read fails nothing.
        if (exists && version < 0 && file != "qc.db")
            status = 1;
        if (report)
            report->addStatus(file, exists, version, unreadable, interrupted);
        else if (!writeToStandardOutput(
                     statusLine(file, exists, version, interrupted, link, unreadable)))
            written = false;
    }
    if (report && !report->write(status, 0))
        written = false;
    return written ? status : 1;
}
