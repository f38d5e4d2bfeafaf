#include "statusreport.h"

#include "jsonreport.h"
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

// The database's version, "absent", or "version unknown" where it is unreadable.
static QByteArray statusLine(const QString &file, bool exists, int version)
{
    const QString state = !exists ? QString("absent")
        : version < 0             ? QString("version unknown")
                                  : QString("version %1").arg(version);
    return (file + "  " + state + "\n").toLocal8Bit();
}

int printStatus(JsonReport *report)
{
    int status = 0;
    bool written = true;
    for (const QString &file : UpgradeRun::databases) {
        const bool exists = QFileInfo::exists(file);
        const int version = exists ? versionOf(file) : -1;
        // As in a run: qc.db has no upgrade steps, and one that cannot be read fails nothing.
        if (exists && version < 0 && file != "qc.db")
            status = 1;
        if (report)
            report->addStatus(file, exists, version);
        else if (!writeToStandardOutput(statusLine(file, exists, version)))
            written = false;
    }
    if (report && !report->write(status, 0))
        written = false;
    return written ? status : 1;
}
