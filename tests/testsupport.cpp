/*
 * Runs dbupdate in a temporary folder, and reads, changes and compares the databases and texts it
 * works on. The SQL helpers open a named Qt connection for each call and drop it on return, so
 * they keep no lock between calls. Two classes instead play a second program beside the run: one
 * keeps a transaction open until it is released, the other fights for the write lock from a thread
 * of its own. Failures mostly come back as text or -1, for the test to check.
 */
#include "testsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {
// A connection of the test's own, removed again when the scope ends.
class Connection
{
public:
    // The counter gives each connection a name of its own, so that two can exist at once. A failed
    // open shows up as the error of the first query.
    explicit Connection(const QString &file) : m_name(QStringLiteral("test%1").arg(++s_count))
    {
        // This handle must be gone before removeDatabase() runs, as Qt warns of a connection still
        // in use; hence a local and not a member.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", m_name);
        db.setDatabaseName(file);
        db.open();
    }
    ~Connection() { QSqlDatabase::removeDatabase(m_name); }
    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }

private:
    static int s_count;
    QString m_name;
};
int Connection::s_count = 0;
}

// SQLite refuses to update sqlite_master until writable_schema is on, and that setting belongs to
// the connection: both statements must go through one execSql() call, in this order.
const QStringList shareResultsRootPage
    = {"pragma writable_schema = on",
       "update sqlite_master set rootpage = (select rootpage from sqlite_master where name = "
       "'result') where name = 'patientExtra'"};

QMap<QString, QByteArray> folderContents(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile file(folder + '/' + name);
        // A file that cannot be opened is left out, so it looks the same as a missing one.
        if (file.open(QIODevice::ReadOnly))
            contents[name] = file.readAll();
    }
    return contents;
}

QString withoutTimes(const QByteArray &text)
{
    // "Debug: data.db: updated in 1.25 s" becomes "Debug: data.db: updated". Only the captured
    // part is put back, and text after the time stays.
    static const QRegularExpression time(
        "^((?:(?:Debug|Warning|Critical|dbupdate): )?(?:profile|data|qc)\\.db: [^\n]*?) (?:in|after) "
        "\\d+\\.\\d\\d s",
        QRegularExpression::MultilineOption);
    return QString::fromUtf8(text).replace(time, "\\1");
}

QString withoutSpaceFigures(const QByteArray &text, const QString &folder)
{
    static const QRegularExpression size("\\b\\d+\\.\\d [GMk]B\\b");
    // The path is replaced before the sizes, so that a folder name that looks like a size still
    // matches. The folder must exist, since the canonical path of a missing one is empty.
    return QString::fromLocal8Bit(text)
        .replace(QFileInfo(folder).canonicalFilePath(), "FOLDER")
        .replace(size, "N");
}

QStringList onATerminal(const QString &command)
{
    // With e, script returns the command's exit status; f flushes its output after each write. The
    // typescript goes to /dev/null.
    return {"-qfec", command, "/dev/null"};
}

QProcessEnvironment holdingEnvironment(const QString &preload, const QString &file,
                                       const QString &flag)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", preload);
    // The preloads that hold a file by its name compare text, so the path must be canonical. The
    // file must exist by now, or the name is empty.
    environment.insert("DBUPDATE_PAUSE_FILE", QFileInfo(file).canonicalFilePath());
    environment.insert("DBUPDATE_PAUSE_FLAG", flag);
    return environment;
}

bool signalPending(qint64 pid, int signalNumber)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    static const QRegularExpression shared("^ShdPnd:\\s*([0-9a-f]+)$",
                                           QRegularExpression::MultilineOption);
    // ShdPnd holds the signals pending for the process as a whole, in hexadecimal. Without a match
    // the text is empty and converts to 0, nothing pending.
    const quint64 pending
        = shared.match(QString::fromLatin1(status.readAll())).captured(1).toULongLong(nullptr, 16);
    // Signal n is bit n - 1: for signal 15, a mask of 4000 shifted right by 14 leaves 1.
    return (pending >> (signalNumber - 1)) & 1;
}

QString execSql(const QString &file, const QStringList &statements)
{
    // Declared before the query, so that the query is destroyed first and the connection is free
    // when it is removed.
    Connection connection(file);
    QSqlQuery query(connection.database());
    for (const QString &sql : statements) {
        if (!query.exec(sql))
            return query.lastError().text() + " in: " + sql;
    }
    return QString();
}

QStringList selectRows(const QString &file, const QString &sql)
{
    Connection connection(file);
    QSqlQuery query(connection.database());
    if (!query.exec(sql))
        return {"error: " + query.lastError().text()};
    QStringList rows;
    while (query.next()) {
        QStringList values;
        for (int i = 0; i < query.record().count(); ++i)
            values << query.value(i).toString();
        rows << values.join('|');
    }
    return rows;
}

QStringList databaseDump(const QString &file)
{
    QStringList dump = selectRows(file,
                                  "select type, name, tbl_name, sql from sqlite_master "
                                  "order by type, name");
    const QStringList tables
        = selectRows(file, "select name from sqlite_master where type = 'table' order by name");
    for (const QString &table : tables) {
        // Builds the expression for one row from the column names: columns a and b give quote("a")
        // || '|' || quote("b"). quote() keeps the number 1 apart from the text '1', and a null
        // from an empty text.
        const QString values = selectRows(file,
                                          "select group_concat('quote(\"' || name || '\")', "
                                          "' || ''|'' || ') from pragma_table_info('"
                                              + table + "')")
                                   .value(0);
        // The rows are joined by SQLite: a table of a million rows is then one text, not a million.
        dump << "rows of " + table;
        // The inner order by rowid makes equal tables give equal texts. An empty table gives one
        // empty text, as group_concat is then null.
        dump << selectRows(file,
                           "select group_concat(row, char(10)) from (select " + values
                               + " as row from \"" + table + "\" order by rowid)");
    }
    return dump;
}

// The temporary folder exists by the time its path is used here, because m_dir is declared before
// m_folder.
Workspace::Workspace(const QString &subfolder) : m_folder(m_dir.filePath(subfolder))
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir().mkpath(m_folder));
}

QString Workspace::path(const QString &name) const
{
    return QDir::cleanPath(m_folder + '/' + name);
}

bool Workspace::exists(const QString &name) const
{
    return QFileInfo::exists(path(name));
}

int Workspace::run(const QStringList &arguments, const QString &program)
{
    QProcess process;
    process.setWorkingDirectory(m_folder);
    process.setProcessEnvironment(m_environment);
    process.start(program.isEmpty() ? QStringLiteral(DBUPDATE_PATH) : program, arguments);
    // A run that does not start or takes over 60 seconds also ends as -1. What it wrote until then
    // is read first, so output() and errors() can still explain it.
    const bool finished = process.waitForFinished(60000);
    m_output = process.readAllStandardOutput();
    m_errors = process.readAllStandardError();
    if (!finished || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

QString Workspace::loadSample(const QString &database, const QString &script) const
{
    QProcess sqlite;
    sqlite.setStandardInputFile(QStringLiteral(SAMPLES_DIR "/") + script);
    // With -bail the shell stops at the first failed statement and exits with an error, so a
    // half-loaded sample is noticed.
    sqlite.start("sqlite3", {"-bail", path(database)});
    if (!sqlite.waitForFinished() || sqlite.exitCode() != 0)
        return "sqlite3 failed on " + script + ": " + sqlite.readAllStandardError();
    return QString();
}

QString Workspace::loadVersion0Samples() const
{
    return loadSample("profile.db", "profile-v0.sql") + loadSample("data.db", "data-v0.sql")
        + loadSample("qc.db", "qc.sql");
}

QByteArray Workspace::readFile(const QString &name) const
{
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList Workspace::failedStatements(const QString &source) const
{
    // A failure line: "Warning: F ( L ):  E : [ S ] ", S possibly over several lines.
    const QRegularExpression line("^Warning: " + source + " \\( \\d+ \\):  .*? : \\[ (.*?) \\] $",
                                  QRegularExpression::MultilineOption
                                      | QRegularExpression::DotMatchesEverythingOption);
    QStringList statements;
    auto matches = line.globalMatch(QString::fromUtf8(log()));
    while (matches.hasNext())
        statements << matches.next().captured(1);
    return statements;
}

OtherProgram::OtherProgram(const QString &file, const QStringList &statements)
{
    // The connection name is fixed, so only one OtherProgram can exist at a time. A transaction
    // begun by the statements stays open, with its locks, until release().
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other");
    db.setDatabaseName(file);
    QVERIFY(db.open());
    QSqlQuery query(db);
    for (const QString &sql : statements)
        QVERIFY2(query.exec(sql), qPrintable(query.lastError().text()));
}

void OtherProgram::release()
{
    {
        // After an earlier release() this gives an invalid, closed handle, so the destructor can
        // call release() again. The inner block ends the handle before the removal.
        QSqlDatabase db = QSqlDatabase::database("other", false);
        if (db.isOpen())
            QSqlQuery(db).exec("rollback");
    }
    QSqlDatabase::removeDatabase("other");
}

// The probe's rows go into a table of its own, created before the run.
const QString lockProbeTable = "create table analyserWork(attempt integer)";

// m_thread is the last member declared, so the flag and the lists are ready before probe() starts
// to use them.
LockProbe::LockProbe(const QString &file) : m_thread(&LockProbe::probe, this, file) { }

void LockProbe::stop()
{
    // The flag comes first, or the join would wait forever. Only the flag is atomic: read the
    // lists and sawTheLockTaken() after stop().
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
}

void LockProbe::probe(const QString &file)
{
    {
        // Qt allows a connection to be used only in the thread that made it, so it is opened and
        // removed within probe().
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "lock probe");
        db.setDatabaseName(file);
        // A timeout of 0 makes "begin immediate" fail at once when the lock is taken, instead of
        // waiting for it.
        db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=0");
        db.open();
        QSqlQuery query(db);
        // Without syncs its transactions take microseconds, so it never keeps the run from the
        // lock for long.
        query.exec("pragma synchronous = off");
        for (int attempt = 0; !m_stopping; ++attempt) {
            if (!query.exec("begin immediate")) {
                m_sawTheLockTaken = true;
                QThread::msleep(1);
                continue;
            }
            query.exec("select version from version");
            const int version = query.next() ? query.value(0).toInt() : 0;
            // Before the lock was first found taken, an old version is normal. After that, getting
            // it at version 1, say, means the run let go before its commit; three such cases are
            // kept.
            if (m_sawTheLockTaken && version < 2 && m_lapses.size() < 3)
                m_lapses
                    << QString("attempt %1 got the lock at version %2").arg(attempt).arg(version);
            query.exec(QString("insert into analyserWork values(%1)").arg(attempt));
            // Only attempts whose commit succeeded are listed. After a failed commit the
            // transaction is still open, and the rollback frees the lock for the run and the next
            // attempt.
            if (query.exec("commit"))
                m_committed << QString::number(attempt);
            else
                query.exec("rollback");
            QThread::msleep(2);
        }
    }
    QSqlDatabase::removeDatabase("lock probe");
}
