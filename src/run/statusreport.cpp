#include "statusreport.h"

#include "hotjournal.h"
#include "jsonreport.h"
#include "notafile.h"
#include "resultcode.h"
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
static int versionOf(const QString &file)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connectionName);
    db.setConnectOptions("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI");
    db.setDatabaseName(
        "file:"
        + QString::fromLatin1(QUrl::toPercentEncoding(QDir::current().absoluteFilePath(file), "/"))
        + "?immutable=1");
    int version = -1;
    if (db.open()) {
        QSqlQuery query(db);
        if (!readSchemaVersion(query, &version))
            version = -1;
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
    return version;
}

// The database's version, "absent", or "version unknown" where it is unreadable, whether a run
// was cut short in it, and a journal or log beside it that is a link, which the next run refuses.
static QByteArray statusLine(const QString &file, bool exists, int version, bool interrupted,
                             const QString &link)
{
    const QString state = !exists ? QString("absent")
        : version < 0             ? QString("version unknown")
                                  : QString("version %1").arg(version);
    QString note
        = interrupted ? QString("  a run was interrupted; the next run restores it first") : "";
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
        const int version = exists && notAFileKind.isEmpty() ? versionOf(file) : -1;
        // The status report holds no lock on any database, so it may open a journal and close it
        // again: there is no lock of its own that the close could drop.
        QString link;
        const bool interrupted = hasHotJournal(file, &link) && exists;
        // As in a run: qc.db has no upgrade steps, and one that cannot be read fails nothing.
        if (exists && version < 0 && file != "qc.db")
            status = 1;
        if (report)
            report->addStatus(file, exists, version, notAFileKind, interrupted);
        else if (!writeToStandardOutput(statusLine(file, exists, version, interrupted, link)))
            written = false;
    }
    if (report && !report->write(status, 0))
        written = false;
    return written ? status : 1;
}
