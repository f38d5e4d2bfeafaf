#include "fixturecache.h"
#include "outsidetext.h"
#include "testslice.h"
#include "testsupport.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace {
const QStringList databases = {"profile.db", "data.db"};

// Older databases, and what clean runs make of them. The refresh of profile.db gives the reagent
// rows it rewrites new keys on every run, so a database upgraded once and one upgraded again
// differ there.
struct Fixture
{
    QMap<QString, QStringList> before;
    QMap<QString, QList<QStringList>> upgraded;
};

// The fixture's dumps, kept beside its databases in a cached folder.
const QString fixtureDumps = "dumps";

bool writeFixture(const Fixture &fixture, const QString &file)
{
    QFile dumps(file);
    if (!dumps.open(QIODevice::WriteOnly))
        return false;
    QDataStream stream(&dumps);
    stream << fixture.before << fixture.upgraded;
    return dumps.flush();
}

Fixture readFixture(const QString &file)
{
    Fixture fixture;
    QFile dumps(file);
    QDataStream stream(&dumps);
    if (dumps.open(QIODevice::ReadOnly))
        stream >> fixture.before >> fixture.upgraded;
    return fixture;
}

}

class AllOrNothingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void databaseInUseFailsAtOnce_data();
    void databaseInUseFailsAtOnce();
    void lockReleasedWithinTheTimeoutIsWaitedFor_data();
    void lockReleasedWithinTheTimeoutIsWaitedFor();
    void readerUntilAfterTheRunLeavesNoHalfUpgrade();
    void damagedFileIsLeftAsItWas_data();
    void damagedFileIsLeftAsItWas();
    void unreadablePagesAreAReadErrorNotDamage();
    void readErrorIsOneWhereverItComes_data();
    void readErrorIsOneWhereverItComes();
    void causeIsWhatTheKernelSaid_data();
    void causeIsWhatTheKernelSaid();
    void journalNotOpenedIsNamedByTheKernelsError_data();
    void journalNotOpenedIsNamedByTheKernelsError();
    void signalAfterTheLastEntriesChangesNothing();
    void fileWrittenBeforeItsTurnIsCheckedAgain();
    void lockDroppedAfterTheEarlyChecksBeganIsNoLockAtItsTurn();
    void coldFileIsReadAheadInPiecesOfItsBuffer();
    void stepsOfADamagedDatabaseLeaveNoLineInACheck();
    void journalOfAProgramThatDiedIsRolledBack_data();
    void journalOfAProgramThatDiedIsRolledBack();
    void faultAtEveryWritePoint_data();
    void faultAtEveryWritePoint();
    void diskFaultDuringTheRowCopyIsNamedAsSuch_data();
    void diskFaultDuringTheRowCopyIsNamedAsSuch();
    void killAtRandomPoints();
    void lockHoldsForTheWholeTransaction_data();
    void lockHoldsForTheWholeTransaction();
    void twoRunsStartedTogether_data();
    void twoRunsStartedTogether();

private:
    void loadSamples(Workspace &workspace);
    // The samples with 30 users, or with so many users and departments that a database's checks
    // and steps take a second or more.
    void loadLabFolder(Workspace &workspace, bool large);
    void copyDatabases(const Workspace &from, Workspace &to);
    void copyDatabases(const QString &folder, Workspace &to);
    // Upgrades a copy of the databases in from under the fault injector, which fails no write but
    // counts the writes that a fault could fail into the file "count"; returns the run's status.
    int runCountingWrites(const Workspace &from, Workspace &counting);
    // Fills the folder with the lab folder's databases and the dumps of its fixture.
    bool buildLabFixture(const QString &folder, bool large);
    // The calls on the files of the samples' databases that a clean run makes, counted once.
    int writePointsOfTheSamples();
    // Notes each database as it is now as the fixture's older one, and as upgraded after one and
    // after two clean runs. Returns the time of the first run, in milliseconds.
    qint64 recordFixture(Workspace &workspace, Fixture &fixture);
    // Empty when each database is as it was or fully upgraded and the status says which.
    QString checkOutcome(const Workspace &workspace, int status, const Fixture &fixture);

    Workspace m_sampleFolder;
    Fixture m_samples;
    int m_writePoints = 0;
};

void AllOrNothingTest::loadSamples(Workspace &workspace)
{
    for (const QString &database : {"profile", "data"}) {
        const QString error = workspace.loadSample(database + ".db", database + "-v0.sql");
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
}

void AllOrNothingTest::loadLabFolder(Workspace &workspace, bool large)
{
    loadSamples(workspace);
    const QString rows = QString("with recursive n(i) as (select 1 union all select i + 1 from n "
                                 "where i < %1) ")
                             .arg(large ? 300000 : 30);
    SQL_EXEC(workspace.path("profile.db"),
             {rows + "insert into user select 100 + i, 'user ' || i, 'pw ' || i, 1 from n"});
    if (large)
        SQL_EXEC(workspace.path("data.db"),
                 {rows + "insert into department select 100 + i, 'D' || i, 'dep ' || i from n"});
}

void AllOrNothingTest::copyDatabases(const Workspace &from, Workspace &to)
{
    copyDatabases(from.path("."), to);
}

void AllOrNothingTest::copyDatabases(const QString &folder, Workspace &to)
{
    for (const QString &database : databases)
        QVERIFY(QFile::copy(folder + '/' + database, to.path(database)));
}

bool AllOrNothingTest::buildLabFixture(const QString &folder, bool large)
{
    Workspace workspace;
    loadLabFolder(workspace, large);
    Fixture fixture;
    if (QTest::currentTestFailed() || recordFixture(workspace, fixture) < 0)
        return false;
    for (const QString &database : databases) {
        if (!QFile::copy(workspace.path(database), folder + '/' + database))
            return false;
    }
    return writeFixture(fixture, folder + '/' + fixtureDumps);
}

qint64 AllOrNothingTest::recordFixture(Workspace &workspace, Fixture &fixture)
{
    Workspace upgrading;
    copyDatabases(workspace, upgrading);
    for (const QString &database : databases)
        fixture.before[database] = databaseDump(workspace.path(database));
    QElapsedTimer timer;
    timer.start();
    for (int run = 0; run < 2; ++run) {
        if (upgrading.run() != 0)
            return -1;
        for (const QString &database : databases)
            fixture.upgraded[database] << databaseDump(upgrading.path(database));
    }
    return timer.elapsed() / 2;
}

void AllOrNothingTest::initTestCase()
{
    loadSamples(m_sampleFolder);
    QVERIFY(recordFixture(m_sampleFolder, m_samples) >= 0);
    QVERIFY(m_samples.upgraded["data.db"].first().contains("2"));
}

QString AllOrNothingTest::checkOutcome(const Workspace &workspace, int status,
                                       const Fixture &fixture)
{
    int upgraded = 0;
    for (const QString &database : databases) {
        const QStringList dump = databaseDump(workspace.path(database));
        if (fixture.upgraded[database].contains(dump))
            ++upgraded;
        else if (dump != fixture.before[database])
            return database + " is neither as it was nor fully upgraded";
    }
    if (status == 0 && upgraded != databases.size())
        return "status 0 but not every database was upgraded";
    if (status != 0 && status != 1)
        return QString("status %1").arg(status);
    return QString();
}

void AllOrNothingTest::databaseInUseFailsAtOnce_data()
{
    QTest::addColumn<QString>("database");
    QTest::newRow("profile.db in use") << "profile.db";
    QTest::newRow("data.db in use") << "data.db";
}

void AllOrNothingTest::databaseInUseFailsAtOnce()
{
    QFETCH(QString, database);

    Workspace workspace;
    loadSamples(workspace);
    const QByteArray dataBefore = workspace.readFile("data.db");
    QElapsedTimer timer;
    int status = -1;
    {
        OtherProgram writer(workspace.path(database),
                            {"begin immediate", "create table analyserWork(x)"});
        timer.start();
        status = workspace.run();
    }
    QCOMPARE(status, 1);
    QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(databaseDump(workspace.path(database)), m_samples.before[database]);
    QVERIFY(workspace.log().contains(" : [ begin immediate ] "));
    QVERIFY(!workspace.exists("qc.db"));
    if (database == "profile.db")
        QCOMPARE(workspace.readFile("data.db"), dataBefore);
    else
        QCOMPARE(databaseDump(workspace.path("profile.db")), m_samples.upgraded["profile.db"][0]);
}

void AllOrNothingTest::lockReleasedWithinTheTimeoutIsWaitedFor_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QStringList>("otherProgram");

    QTest::newRow("a writer's lock as the upgrade begins")
        << "data.db" << QStringList{"begin immediate"};
    // The commit waits for the reader as the begin waits for a writer, also once the steps have
    // waited for the checks that ran beside them.
    QTest::newRow("a reader's lock as the upgrade commits")
        << "profile.db" << QStringList{"begin", "select count(*) from user"};
}

void AllOrNothingTest::lockReleasedWithinTheTimeoutIsWaitedFor()
{
    QFETCH(QString, database);
    QFETCH(QStringList, otherProgram);

    Workspace workspace;
    loadSamples(workspace);
    OtherProgram writer(workspace.path(database), otherProgram);
    QProcess process;
    process.setWorkingDirectory(workspace.path("."));
    process.start(DBUPDATE_PATH, {"update.log"});
    QThread::msleep(1500);
    writer.release();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    for (const QString &database : databases)
        QCOMPARE(databaseDump(workspace.path(database)), m_samples.upgraded[database][0]);
}

// SQLite lets a writer go on beside a reader until it commits; the commit then waits for the
// reader and, after the busy timeout, fails.
void AllOrNothingTest::readerUntilAfterTheRunLeavesNoHalfUpgrade()
{
    Workspace workspace;
    loadSamples(workspace);
    int status = -1;
    {
        OtherProgram reader(workspace.path("data.db"),
                            {"begin", "select count(*) from department"});
        status = workspace.run();
    }
    QCOMPARE(status, 1);
    QCOMPARE(databaseDump(workspace.path("data.db")), m_samples.before["data.db"]);
    QVERIFY(!workspace.exists("qc.db"));
}

void AllOrNothingTest::damagedFileIsLeftAsItWas_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("check");
    QTest::newRow("four bytes flipped in a table's root page") << "data.db"
                                                               << "flipped bytes"
                                                               << "PRAGMA quick_check";
    // The check itself fails on it, after a row that names the page.
    QTest::newRow("eight bytes overwritten in one page") << "data.db"
                                                         << "eight bytes"
                                                         << "PRAGMA quick_check";
    QTest::newRow("reserved-space byte of the header set") << "data.db"
                                                           << "reserved space"
                                                           << "PRAGMA quick_check";
    QTest::newRow("two tables sharing a root page") << "data.db"
                                                    << "shared root page"
                                                    << "PRAGMA quick_check";
    // SQLite names them all in one row, a line each.
    QTest::newRow("free pages missing from the free list") << "data.db"
                                                           << "pages never used"
                                                           << "PRAGMA quick_check";
    // Neither is found by the quick check, which does not compare a table with its indexes.
    QTest::newRow("a key missing from profile's primary key index")
        << "profile.db"
        << "index key"
        << "PRAGMA integrity_check(profile)";
    // The steps run while the checks read the file, and here the copy of user refuses a row: the
    // log and the outcome still tell only of the damage.
    QTest::newRow("a key missing from profile's index, and users the copy refuses")
        << "profile.db"
        << "index key, users differing in case"
        << "PRAGMA integrity_check(profile)";
    QTest::newRow("a key missing from a lookup table's abbr index")
        << "data.db"
        << "index key"
        << "PRAGMA integrity_check(department)";
    // SQLite matches a table's name without regard to letter case, and so does the check.
    QTest::newRow("a key missing from the abbr index of a lookup table named in other letter case")
        << "data.db"
        << "index key, Department"
        << "PRAGMA integrity_check(department)";
    // The quick check finds it sound; the table's check ends with SQLite's word alone, and no read
    // of the disk failed.
    QTest::newRow("an index's root page holding a copy of its table's page")
        << "data.db"
        << "index root page"
        << "PRAGMA integrity_check(department)";
}

// Changes the last byte of one key inside an index's pages: the index keeps its order and its
// structure, but no longer holds the table's key.
static void changeIndexKey(const QString &file, const QString &index, const QByteArray &key)
{
    const int pageSize = selectRows(file, "pragma page_size").value(0).toInt();
    const int root
        = selectRows(file, "select rootpage from sqlite_master where name = '" + index + "'")
              .value(0)
              .toInt();
    QVERIFY(root > 0);
    QFile data(file);
    QVERIFY(data.open(QIODevice::ReadWrite));
    QByteArray bytes = data.readAll();
    const int at = bytes.indexOf(key, (root - 1) * pageSize);
    QVERIFY(at >= 0 && at < root * pageSize);
    bytes[at + key.size() - 1] = char(bytes[at + key.size() - 1] + 1);
    data.seek(0);
    data.write(bytes);
}

// What the run logged for a database: from the tool's last entry before that database's outcome
// entry up to the end of it.
static QByteArray logOfItsTurn(const QByteArray &log, const QString &database)
{
    const int outcome = log.indexOf("\nCritical: " + database.toUtf8() + ": ");
    const int before = log.lastIndexOf("\nDebug: ", outcome);
    return log.mid(before, log.indexOf('\n', outcome + 1) - before);
}

void AllOrNothingTest::damagedFileIsLeftAsItWas()
{
    QFETCH(QString, database);
    QFETCH(QString, damage);
    QFETCH(QString, check);

    Workspace workspace;
    loadSamples(workspace);
    const QString file = workspace.path(database);
    const int pageSize = selectRows(file, "pragma page_size").value(0).toInt();
    const int curveRoot
        = selectRows(file, "select rootpage from sqlite_master where name = 'curve'")
              .value(0)
              .toInt();
    if (damage.startsWith("index key") && database == "profile.db") {
        if (damage.endsWith("users differing in case"))
            SQL_EXEC(file, {"insert into user values(8, 'ADMIN', null, 1)"});
        changeIndexKey(file, "sqlite_autoindex_profile_1", "DD/max_clot_time");
    } else if (damage.startsWith("index key")) {
        if (damage.endsWith("Department"))
            SQL_EXEC(file,
                     {"alter table department rename to renamed",
                      "alter table renamed rename to Department"});
        SQL_EXEC(file, {"create index department_index on department(abbr)"});
        changeIndexKey(file, "department_index", "CARD");
    } else if (damage == "index root page") {
        SQL_EXEC(file, {"create index department_index on department(abbr)"});
        const auto rootOf = [&](const QString &name) {
            return selectRows(file,
                              "select rootpage from sqlite_master where name = '" + name + "'")
                .value(0)
                .toInt();
        };
        QFile data(file);
        QVERIFY(data.open(QIODevice::ReadWrite));
        QByteArray bytes = data.readAll();
        bytes.replace((rootOf("department_index") - 1) * pageSize, pageSize,
                      bytes.mid((rootOf("department") - 1) * pageSize, pageSize));
        data.seek(0);
        data.write(bytes);
    } else if (damage == "shared root page") {
        // Results enough for more findings than the log shows.
        SQL_EXEC(file,
                 QStringList{"with recursive n(i) as (select 1 union all select i + 1 from n "
                             "where i < 20) insert into result(patientId, item, value) select 1, "
                             "'PT', i from n"}
                     + shareResultsRootPage);
    } else {
        if (damage == "pages never used")
            SQL_EXEC(file,
                     {"create table filler(x)",
                      "with recursive n(i) as (select 1 union all select i + 1 from n "
                      "where i < 30) insert into filler select randomblob(3000) from n",
                      "drop table filler"});
        QFile data(file);
        QVERIFY(data.open(QIODevice::ReadWrite));
        QByteArray bytes = data.readAll();
        if (damage == "pages never used") {
            // The first page of the free list, and the count of its pages.
            bytes.replace(32, 8, QByteArray(8, '\0'));
        } else if (damage == "flipped bytes") {
            for (int i = 1; i <= 4; ++i)
                bytes[(curveRoot - 1) * pageSize + i]
                    = char(bytes[(curveRoot - 1) * pageSize + i] ^ 0xff);
        } else if (damage == "eight bytes") {
            bytes.replace((curveRoot - 1) * pageSize, 8, "ABCDEFGH");
        } else {
            bytes[20] = 32;
        }
        data.seek(0);
        data.write(bytes);
    }
    const QByteArray before = workspace.readFile(database);

    QCOMPARE(workspace.run(), 1);
    QCOMPARE(workspace.readFile(database), before);
    QVERIFY(!workspace.exists("qc.db"));
    QVERIFY2(workspace.log().contains(" : [ " + check.toUtf8() + " ] "),
             workspace.log().constData());
    QVERIFY(withoutTimes(workspace.log())
                .contains("\nCritical: " + database + ": not upgraded; left as it was"));
    // The check's lines alone: its rows, and SQLite's message where the damage ended it.
    const QByteArray turn = logOfItsTurn(workspace.log(), database);
    QVERIFY2(turn.count(" ):  ") >= 1
                 && turn.count(" ):  ") == turn.count(" : [ " + check.toUtf8() + " ] ")
                 && turn.contains(": it is damaged ("),
             turn.constData());
    // Damage in one page is found in that page, and the log names it.
    if (damage == "flipped bytes" || damage == "eight bytes")
        QVERIFY2(turn.contains("\\nPage " + QByteArray::number(curveRoot) + ": "),
                 turn.constData());
    // The first ten findings, as SQLite gives them, each on one line and cut short: a finding
    // quotes the database's own names.
    if (damage == "shared root page" || damage == "pages never used") {
        const QStringList rows = selectRows(file, "pragma quick_check");
        QVERIFY(rows.join('\n').count('\n') >= 10);
        QStringList findings;
        int lines = 0;
        for (const QString &row : rows) {
            QStringList shown;
            for (const QString &line : row.split('\n').mid(0, 10 - lines))
                shown << OutsideText(line).shortened().escaped();
            lines += shown.size();
            if (!shown.isEmpty())
                findings << shown.join("\\n");
        }
        QVERIFY2(workspace.log().contains("):  " + findings.join('\n').toUtf8()
                                          + " : [ PRAGMA quick_check ] "),
                 workspace.log().constData());
    }
}

// The checks read every page: a page that the disk cannot read is a read error, not damage in
// the file, whose cure is a backup.
void AllOrNothingTest::unreadablePagesAreAReadErrorNotDamage()
{
    Workspace workspace;
    loadSamples(workspace);
    const QString file = workspace.path("data.db");
    SQL_EXEC(file,
             {"with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
              "insert into patient(id, name, bedNo) select 1000 + i, 'patient ' || i, "
              "hex(randomblob(100)) from n"});
    const QByteArray before = workspace.readFile("data.db");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", FAULTINJECT_PATH);
    environment.insert("DBUPDATE_FAULT_READ_FROM", QString::number(before.size() - 40960));
    workspace.setEnvironment(environment);

    QCOMPARE(workspace.run({"--json", "update.log"}), 1);
    QCOMPARE(workspace.readFile("data.db"), before);
    const QString log = withoutTimes(workspace.log());
    QVERIFY2(log.contains("\nCritical: data.db: not upgraded; left as it was, at version 0: a read "
                          "or write error; check the disk that holds data.db, then run dbupdate "
                          "again\n"),
             qPrintable(log));
    const QJsonArray report
        = QJsonDocument::fromJson(workspace.output()).object().value("databases").toArray();
    QCOMPARE(report.at(1).toObject().value("cause").toString(), QString("io-error"));
}

void AllOrNothingTest::readErrorIsOneWhereverItComes_data()
{
    QTest::addColumn<bool>("sticky");
    QTest::newRow("a read that fails once") << false;
    // A check then meets the page again and names it with the read's error code.
    QTest::newRow("a sector that can never be read") << true;
}

// One read of the files fails, each time another: in the open, a check, the version's row, a
// step or the commit. Whatever SQLite makes of it, the cure is the disk.
void AllOrNothingTest::readErrorIsOneWhereverItComes()
{
    QFETCH(bool, sticky);

    Workspace samples;
    loadSamples(samples);
    SQL_EXEC(samples.path("data.db"),
             {"with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
              "insert into patient(id, name, bedNo) select 1000 + i, 'patient ' || i, "
              "hex(randomblob(100)) from n"});
    QStringList failed;
    for (int read = 1; read <= 300; ++read) {
        Workspace workspace;
        copyDatabases(samples, workspace);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LD_PRELOAD", FAULTINJECT_PATH);
        environment.insert("DBUPDATE_FAULT_READ_AT", QString::number(read));
        environment.insert("DBUPDATE_FAULT_READ_STICKY", sticky ? "1" : "0");
        workspace.setEnvironment(environment);
        const int status = workspace.run({"--json", "update.log"});
        QVERIFY2(status == 0 || status == 1, qPrintable(QString::number(read)));
        for (const QJsonValue value :
             QJsonDocument::fromJson(workspace.output()).object().value("databases").toArray()) {
            const QJsonObject database = value.toObject();
            if (database.value("result").toString() == "failed")
                failed << database.value("cause").toString();
        }
    }
    QVERIFY(!failed.isEmpty());
    QCOMPARE(QSet<QString>(failed.begin(), failed.end()), QSet<QString>{"io-error"});
}

void AllOrNothingTest::causeIsWhatTheKernelSaid_data()
{
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("causeText");
    QTest::addColumn<QString>("nextStep");
    QTest::newRow("no free inode for the journal")
        << "full of files"
        << "disk-full"
        << "the disk is full"
        << "free disk space in MOUNT, then run dbupdate again";
    // Root may write any file: the mount is what refuses it.
    QTest::newRow("a file system mounted read-only")
        << "read-only"
        << "read-only"
        << "its file system is mounted read-only, at MOUNT"
        << "remount MOUNT read-write, then run dbupdate again";
    // The same file system at a second, longer path, whose name the kernel writes with escapes:
    // the mount named is the one that holds the databases.
    QTest::newRow("a file system mounted read-only, and bound at another path as well")
        << "read-only, bound elsewhere"
        << "read-only"
        << "its file system is mounted read-only, at MOUNT"
        << "remount MOUNT read-write, then run dbupdate again";
    // The folder's path and the mount point are quoted escaped: a line break in them forges no
    // entry, on standard error or in the document.
    QTest::newRow("no free inode, in a folder whose name holds a line break")
        << "full of files, named with a line break"
        << "disk-full"
        << "the disk is full"
        << "free disk space in MOUNT, then run dbupdate again";
    QTest::newRow("a file system mounted read-only at a path that holds a line break")
        << "read-only, named with a line break"
        << "read-only"
        << "its file system is mounted read-only, at MOUNT"
        << "remount MOUNT read-write, then run dbupdate again";
}

// SQLite names a journal it cannot create, and a database it may only read, no differently from
// a file that the user may not write; the file system tells what the cure is.
void AllOrNothingTest::causeIsWhatTheKernelSaid()
{
    QFETCH(QString, fileSystem);
    QFETCH(QString, cause);
    QFETCH(QString, causeText);
    QFETCH(QString, nextStep);

    if (geteuid() != 0)
        QSKIP("only root may mount a file system");
    Workspace samples;
    loadSamples(samples);
    QTemporaryDir mount;
    QString point = QFileInfo(mount.path()).canonicalFilePath();
    if (fileSystem.endsWith("named with a line break")) {
        point += "/e5\nCritical: profile.db: forged entry";
        QVERIFY(QDir().mkdir(point));
    }
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=4m,nr_inodes=16", "tmpfs", point})
        != 0)
        QSKIP("no tmpfs can be mounted here");
    struct Unmount
    {
        QString point;
        ~Unmount() { QProcess::execute("umount", {point}); }
    } unmount{point};
    QTemporaryDir elsewhere;
    const QString bound
        = QFileInfo(elsewhere.path()).canonicalFilePath() + "/a second place\tfor it";
    std::optional<Unmount> unbind;
    if (fileSystem == "read-only, bound elsewhere") {
        QVERIFY(QDir().mkdir(bound));
        QCOMPARE(QProcess::execute("mount", {"--bind", point, bound}), 0);
        unbind.emplace().point = bound;
    }
    for (const QString &file : {"profile.db", "data.db"})
        QVERIFY(QFile::copy(samples.path(file), point + "/" + file));
    const QByteArray before = samples.readFile("profile.db");
    if (fileSystem.startsWith("full of files")) {
        for (int i = 0; QFile(point + "/" + QString::number(i)).open(QIODevice::WriteOnly); ++i)
            QVERIFY(i < 100);
    } else {
        QCOMPARE(QProcess::execute("mount", {"-o", "remount,ro", point}), 0);
    }

    QProcess process;
    process.setWorkingDirectory(point);
    process.start(DBUPDATE_PATH, {"--json"});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 1);
    QFile profile(point + "/profile.db");
    QVERIFY(profile.open(QIODevice::ReadOnly));
    QCOMPARE(profile.readAll(), before);
    const QJsonObject entry = QJsonDocument::fromJson(process.readAllStandardOutput())
                                  .object()
                                  .value("databases")
                                  .toArray()
                                  .first()
                                  .toObject();
    const QString quoted = QString(point).replace("\n", "\\n");
    QCOMPARE(entry.value("cause").toString(), cause);
    QCOMPARE(entry.value("causeText").toString(), QString(causeText).replace("MOUNT", quoted));
    QCOMPARE(entry.value("nextStep").toString(), QString(nextStep).replace("MOUNT", quoted));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(!errors.contains("\nCritical: profile.db: forged entry"), qPrintable(errors));
}

void AllOrNothingTest::journalNotOpenedIsNamedByTheKernelsError_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("entry");

    QTest::newRow("no room for the journal, on a disk that the run sees room on")
        << int(ENOSPC) << "disk-full"
        << "the disk is full; free disk space in FOLDER, then run dbupdate again";
    QTest::newRow("the user's quota reached by the journal")
        << int(EDQUOT) << "disk-full"
        << "the disk is full; free disk space in FOLDER, then run dbupdate again";
    QTest::newRow("a read error where the journal is opened")
        << int(EIO) << "io-error"
        << "a read or write error; check the disk that holds profile.db, then run dbupdate again";
}

// SQLite says no more than that the journal could not be opened; the kernel's error tells the
// cure, where the file system itself shows nothing wrong.
void AllOrNothingTest::journalNotOpenedIsNamedByTheKernelsError()
{
    QFETCH(int, error);
    QFETCH(QString, cause);
    QFETCH(QString, entry);

    Workspace workspace;
    loadSamples(workspace);
    const QByteArray before = workspace.readFile("profile.db");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", FAULTINJECT_PATH);
    environment.insert("DBUPDATE_FAULT_OPEN", "profile.db-journal");
    environment.insert("DBUPDATE_FAULT_ERRNO", QString::number(error));
    workspace.setEnvironment(environment);

    QCOMPARE(workspace.run({"--json", "update.log"}), 1);
    QCOMPARE(workspace.readFile("profile.db"), before);
    const QString log = withoutTimes(workspace.log());
    const QString expected = "\nCritical: profile.db: not upgraded; left as it was, at version 0: "
        + QString(entry).replace("FOLDER", QFileInfo(workspace.path(".")).canonicalFilePath())
        + "\n";
    QVERIFY2(log.contains(expected), qPrintable(log));
    const QJsonArray report
        = QJsonDocument::fromJson(workspace.output()).object().value("databases").toArray();
    QCOMPARE(report.at(0).toObject().value("cause").toString(), cause);
}

// Once the log says how the run ends, the process ends so: a script that reads the log or the
// document is never told a status that a shell then does not see.
void AllOrNothingTest::signalAfterTheLastEntriesChangesNothing()
{
    Workspace workspace;
    loadSamples(workspace);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", FAULTINJECT_PATH);
    environment.insert("DBUPDATE_FAULT_SIGNAL_AFTER", "dbupdate finished with status");
    workspace.setEnvironment(environment);

    QCOMPARE(workspace.run({"--json", "update.log"}), 0);
    QVERIFY2(workspace.log().contains("\nDebug: dbupdate finished with status 0 in "),
             workspace.log().constData());
    QCOMPARE(QJsonDocument::fromJson(workspace.output()).object().value("exitStatus").toInt(-1), 0);
}

// Runs dbupdate while another program holds profile.db's write lock, and meanwhile writes to
// data.db as a second program. Returns the exit status, or -1 when the write or the run failed.
static int runWhileProfileIsLocked(const Workspace &workspace, const QStringList &arguments,
                                   const QString &dataStatement)
{
    OtherProgram writer(workspace.path("profile.db"), {"begin immediate"});
    QProcess process;
    process.setWorkingDirectory(workspace.path("."));
    process.start(DBUPDATE_PATH, arguments);
    QThread::msleep(1500);
    const QString error = execSql(workspace.path("data.db"), {dataStatement});
    writer.release();
    if (!process.waitForFinished(30000) || !error.isEmpty())
        return -1;
    return process.exitCode();
}

// data.db is checked while profile.db is upgraded. Here profile.db's lock keeps the run waiting,
// and meanwhile another program rebuilds data.db's damaged index: what the early check found no
// longer holds, and the check under data.db's own lock passes.
void AllOrNothingTest::fileWrittenBeforeItsTurnIsCheckedAgain()
{
    Workspace workspace;
    loadSamples(workspace);
    const QString file = workspace.path("data.db");
    SQL_EXEC(file, {"create index department_index on department(abbr)"});
    changeIndexKey(file, "department_index", "CARD");
    QVERIFY2(runWhileProfileIsLocked(workspace, {"update.log"}, "reindex department_index") == 0,
             workspace.log().constData());
    QVERIFY(!workspace.log().contains("integrity_check"));
    for (const QString &database : databases)
        QCOMPARE(databaseDump(workspace.path(database)), m_samples.upgraded[database][0]);
}

// Another program takes data.db's lock once the run has first looked at the file, just before
// the early checks read it, and drops it without writing once profile.db's turn has begun: the
// early checks have checked nothing, though nobody has written the file since.
void AllOrNothingTest::lockDroppedAfterTheEarlyChecksBeganIsNoLockAtItsTurn()
{
    Workspace workspace;
    loadSamples(workspace);
    const QString paused = workspace.path("paused");
    QProcess process;
    process.setProcessEnvironment(
        holdingEnvironment(OPENPAUSE_PATH, workspace.path("data.db"), paused));
    process.setWorkingDirectory(workspace.path("."));
    process.start(DBUPDATE_PATH, {"update.log"});
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(paused), 10000);
    OtherProgram writer(workspace.path("data.db"), {"begin exclusive"});
    QVERIFY(QFile::remove(paused));
    QTRY_VERIFY_WITH_TIMEOUT(workspace.log().contains("Debug: profile.db: upgrade begins"), 10000);
    writer.release();
    QVERIFY(process.waitForFinished(30000));
    QVERIFY2(process.exitCode() == 0, workspace.log().constData());
    for (const QString &database : databases)
        QCOMPARE(databaseDump(workspace.path(database)), m_samples.upgraded[database][0]);
}

// Before the whole-file check, the pages that the system's cache does not hold are read in runs
// of at most the read-ahead's buffer: a cold file of several megabytes is one run far longer.
void AllOrNothingTest::coldFileIsReadAheadInPiecesOfItsBuffer()
{
    Workspace workspace;
    loadSamples(workspace);
    SQL_EXEC(workspace.path("data.db"),
             {"with recursive n(i) as (select 1 union all select i + 1 from n where i < 30000) "
              "insert into patient(id, name, bedNo) select 1000 + i, 'patient ' || i, "
              "hex(randomblob(100)) from n"});
    QVERIFY(QFileInfo(workspace.path("data.db")).size() > 4 << 20);
    const QStringList patients = selectRows(workspace.path("data.db"), "select * from patient");
    for (const QString &database : {"profile.db", "data.db"}) {
        const int fd = open(QFile::encodeName(workspace.path(database)).constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        QCOMPARE(fdatasync(fd), 0);
        QCOMPARE(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
        close(fd);
    }

    QCOMPARE(workspace.run(), 0);
    QCOMPARE(selectRows(workspace.path("data.db"),
                        "select id, sampleNo, date, name, sex, age, department, doctor, diagnosis, "
                        "treatmentRoom, operator, bedNo from patient"),
             patients);
    QCOMPARE(selectRows(workspace.path("data.db"), "select version from version"),
             QStringList{"2"});
}

// A check goes on after a damaged profile.db. data.db, written by another program while the run
// waited for profile.db's lock, is then checked again beside its steps; what profile.db's steps
// logged before its damage was known stays out of the log all the same.
void AllOrNothingTest::stepsOfADamagedDatabaseLeaveNoLineInACheck()
{
    Workspace workspace;
    loadSamples(workspace);
    const QString profile = workspace.path("profile.db");
    SQL_EXEC(profile, {"insert into user values(8, 'ADMIN', null, 1)"});
    changeIndexKey(profile, "sqlite_autoindex_profile_1", "DD/max_clot_time");
    QCOMPARE(runWhileProfileIsLocked(workspace, {"--check", "update.log"},
                                     "insert into exam(sampleNo, date, item, status) "
                                     "values(3, '2026-12-16', 'PT', 1)"),
             1);
    const QByteArray log = workspace.log();
    QVERIFY2(log.contains("PRAGMA integrity_check(profile)") && !log.contains("user.name"),
             log.constData());
    QVERIFY2(log.contains("\nDebug: data.db: "), log.constData());
}

void AllOrNothingTest::journalOfAProgramThatDiedIsRolledBack_data()
{
    QTest::addColumn<bool>("profileFails");
    QTest::newRow("by the upgrade") << false;
    // data.db is checked while profile.db is upgraded, but only read.
    QTest::newRow("by nobody, after profile.db failed") << true;
}

// A program that died in the middle of a transaction left data.db and its journal as they were at
// that moment. Only a writer may roll the journal back, so the checks that only read leave it to
// the upgrade.
void AllOrNothingTest::journalOfAProgramThatDiedIsRolledBack()
{
    QFETCH(bool, profileFails);

    Workspace original;
    loadSamples(original);
    Workspace workspace;
    copyDatabases(original, workspace);
    {
        // A page cache of one page writes the new rows to the file before the commit.
        OtherProgram writer(original.path("data.db"),
                            {"pragma cache_size=1", "begin",
                             "with recursive n(i) as (select 1 union all select i + 1 from n "
                             "where i < 20000) insert into department select 100 + i, 'D' || i, "
                             "'department ' || i from n"});
        for (const QString &file : {"data.db", "data.db-journal"}) {
            QFile::remove(workspace.path(file));
            QVERIFY(QFile::copy(original.path(file), workspace.path(file)));
        }
    }
    if (profileFails) {
        QFile profile(workspace.path("profile.db"));
        QVERIFY(profile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        profile.write(QByteArray(4096, 'x'));
    }
    const QByteArray data = workspace.readFile("data.db");
    const QByteArray journal = workspace.readFile("data.db-journal");

    const int status = workspace.run();
    if (profileFails) {
        QCOMPARE(status, 1);
        QCOMPARE(workspace.readFile("data.db"), data);
        QCOMPARE(workspace.readFile("data.db-journal"), journal);
    } else {
        QVERIFY2(status == 0, workspace.log().constData());
        for (const QString &database : databases)
            QCOMPARE(databaseDump(workspace.path(database)), m_samples.upgraded[database][0]);
    }
}

int AllOrNothingTest::runCountingWrites(const Workspace &from, Workspace &counting)
{
    copyDatabases(from, counting);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", FAULTINJECT_PATH);
    environment.insert("DBUPDATE_FAULT_COUNT", counting.path("count"));
    counting.setEnvironment(environment);
    return counting.run();
}

int AllOrNothingTest::writePointsOfTheSamples()
{
    if (m_writePoints > 0)
        return m_writePoints;
    Workspace counting;
    if (runCountingWrites(m_sampleFolder, counting) == 0)
        m_writePoints = counting.readFile("count").trimmed().toInt();
    return m_writePoints;
}

void AllOrNothingTest::faultAtEveryWritePoint_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("persist");
    // How many calls fail, the first included; 0 for every one from then on.
    QTest::addColumn<int>("calls");
    QTest::newRow("one failed write, I/O error") << EIO << 0 << 1;
    QTest::newRow("one failed write, disk full") << ENOSPC << 0 << 1;
    // The commit's write fails, and so does the rollback's that follows it; then the disk is back.
    QTest::newRow("two failed writes in a row, I/O error") << EIO << 1 << 2;
    QTest::newRow("every write from then on, I/O error") << EIO << 1 << 0;
    QTest::newRow("every write from then on, disk full") << ENOSPC << 1 << 0;
    // The rollback only overwrites pages, which a full disk still allows.
    QTest::newRow("every write that grows a file from then on, disk full") << ENOSPC << 2 << 0;
}

// After a write to a database or its journal fails, at whatever point of the run, each database
// is as it was or fully upgraded, and the next run completes the upgrade.
void AllOrNothingTest::faultAtEveryWritePoint()
{
    QFETCH(int, error);
    QFETCH(int, persist);
    QFETCH(int, calls);
    // Unless every write fails, the run itself can take back what it wrote.
    const bool rollbackPossible = persist != 1 || calls > 0;
    const TestSlice slice;
    QVERIFY(slice.isValid());
    const int writePoints = writePointsOfTheSamples();
    QVERIFY(writePoints > 0);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", FAULTINJECT_PATH);
    environment.insert("DBUPDATE_FAULT_ERRNO", QString::number(error));
    environment.insert("DBUPDATE_FAULT_PERSIST", QString::number(persist));
    QStringList faults;
    for (int point = 1; point <= writePoints; ++point) {
        if (!slice.holds(point - 1))
            continue;
        Workspace workspace;
        copyDatabases(m_sampleFolder, workspace);
        environment.insert("DBUPDATE_FAULT_AT", QString::number(point));
        environment.insert("DBUPDATE_FAULT_LAST",
                           QString::number(calls > 0 ? point + calls - 1 : 0));
        workspace.setEnvironment(environment);
        const int status = workspace.run();
        // Read before anything opens the files again: the bytes of a database the run left as it
        // was, and whether a journal is still to be rolled back. Where the disk lets it, the run
        // itself rolls back what the failed write left behind.
        QString fault;
        for (const QString &database : databases) {
            const bool unchanged
                = workspace.readFile(database) == m_sampleFolder.readFile(database);
            if (rollbackPossible && workspace.exists(database + "-journal"))
                fault = database + "'s journal is left for the next program to roll back";
            else if (rollbackPossible && !unchanged
                     && databaseDump(workspace.path(database)) == m_samples.before[database])
                fault = database + " is as it was only once its journal is rolled back";
        }
        if (fault.isEmpty())
            fault = checkOutcome(workspace, status, m_samples);
        if (fault.isEmpty()) {
            workspace.setEnvironment(QProcessEnvironment::systemEnvironment());
            if (workspace.run() != 0)
                fault = "the next run failed";
            for (const QString &database : databases) {
                if (!m_samples.upgraded[database].contains(databaseDump(workspace.path(database))))
                    fault = database + " is not upgraded by the next run";
            }
        }
        if (!fault.isEmpty())
            faults << QString("write %1 of %2: %3").arg(point).arg(writePoints).arg(fault);
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

void AllOrNothingTest::diskFaultDuringTheRowCopyIsNamedAsSuch_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("persist");
    // Where the fault comes, as a share of the run's writes: the copy at once writes the first
    // half of them, the copy row by row, after the last row was refused, the second.
    QTest::addColumn<double>("share");
    QTest::addColumn<QString>("cause");
    // The cause's keyword in the JSON document.
    QTest::addColumn<QString>("keyword");
    QTest::newRow("disk full as the rows are copied at once")
        << ENOSPC << 2 << 0.25 << "the disk is full; free disk space in FOLDER"
        << "disk-full";
    QTest::newRow("I/O error as the rows are copied one by one")
        << EIO << 1 << 0.75 << "a read or write error; check the disk that holds profile.db"
        << "io-error";
}

// profile.db's users take far more than the page cache, so that each copy of the rebuild writes
// pages out while it runs, and the last user collides with the first. A write that fails there is
// the disk's fault, not the row's, whichever copy it hits.
void AllOrNothingTest::diskFaultDuringTheRowCopyIsNamedAsSuch()
{
    QFETCH(int, error);
    QFETCH(int, persist);
    QFETCH(double, share);
    QFETCH(QString, cause);
    QFETCH(QString, keyword);

    Workspace original;
    loadSamples(original);
    SQL_EXEC(original.path("profile.db"),
             {"with recursive n(i) as (select 1 union all select i + 1 from n where i < 60000) "
              "insert into user select 100 + i, 'user ' || i, hex(randomblob(500)), 1 from n",
              "insert into user values(100000, 'ADMIN', null, 1)"});
    Workspace counting;
    QCOMPARE(runCountingWrites(original, counting), 1);
    QVERIFY(counting.log().contains("the row with id 100000 of table user was refused"));
    const int writePoints = counting.readFile("count").trimmed().toInt();

    Workspace workspace;
    copyDatabases(original, workspace);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", FAULTINJECT_PATH);
    environment.insert("DBUPDATE_FAULT_ERRNO", QString::number(error));
    environment.insert("DBUPDATE_FAULT_PERSIST", QString::number(persist));
    environment.insert("DBUPDATE_FAULT_AT", QString::number(int(writePoints * share)));
    workspace.setEnvironment(environment);
    QCOMPARE(workspace.run({"--json", "update.log"}), 1);
    const QString log = withoutTimes(workspace.log());
    cause.replace("FOLDER", QFileInfo(workspace.path(".")).canonicalFilePath());
    QVERIFY2(log.contains("Critical: profile.db: not upgraded; left as it was, at version 0: "
                          + cause + ", then run dbupdate again\n"),
             qPrintable(log));
    // The copy that the disk failed has its failure line, as every failed statement has.
    QVERIFY2(log.contains(QRegularExpression(
                 "\nWarning: updatebase \\( \\d+ \\):  [^\n]* : \\[ INSERT INTO \"user\" ")),
             qPrintable(log));
    // SQLite rolled the transaction back itself as the write failed: nothing was left to roll
    // back, and the log tells of no rollback that failed.
    QVERIFY2(!log.contains("rollback"), qPrintable(log));
    const QJsonArray report
        = QJsonDocument::fromJson(workspace.output()).object().value("databases").toArray();
    QCOMPARE(report.at(0).toObject().value("cause").toString(), keyword);
    QCOMPARE(databaseDump(workspace.path("profile.db")), databaseDump(original.path("profile.db")));
}

// The process is killed at random moments of a run long enough to land in every part of it.
void AllOrNothingTest::killAtRandomPoints()
{
    const QString manyRows
        = "with recursive n(i) as (select 1 union all select i + 1 from n where i < 50000) ";
    Workspace original;
    loadSamples(original);
    SQL_EXEC(original.path("profile.db"),
             {manyRows + "insert into user select 100 + i, 'user ' || i, 'pw', 1 from n"});
    SQL_EXEC(
        original.path("data.db"),
        {manyRows + "insert into department select 100 + i, 'D' || i, 'department ' || i from n",
         manyRows + "insert into doctor select 100 + i, 'd' || i, 'doctor ' || i from n"});
    Fixture fixture;
    const qint64 runTime = recordFixture(original, fixture);
    QVERIFY(runTime >= 0);

    for (int kill = 0; kill < 8; ++kill) {
        Workspace workspace;
        copyDatabases(original, workspace);
        const int delay = QRandomGenerator::global()->bounded(int(runTime) + 1);
        QProcess process;
        process.setWorkingDirectory(workspace.path("."));
        process.start(DBUPDATE_PATH, {"update.log"});
        QVERIFY(process.waitForStarted());
        QThread::msleep(delay);
        process.kill();
        QVERIFY(process.waitForFinished());

        const QString context = QString("killed after %1 of %2 ms").arg(delay).arg(runTime);
        const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 1;
        const QString fault = checkOutcome(workspace, status, fixture);
        QVERIFY2(fault.isEmpty(), qPrintable(context + ": " + fault));
        QCOMPARE(workspace.run(), 0);
        for (const QString &database : databases)
            QVERIFY2(fixture.upgraded[database].contains(databaseDump(workspace.path(database))),
                     qPrintable(context + ": " + database + " after the next run"));
    }
}

void AllOrNothingTest::lockHoldsForTheWholeTransaction_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("large");
    QTest::newRow("profile.db, 30 users") << "profile.db" << false;
    QTest::newRow("profile.db, checks and steps of a second") << "profile.db" << true;
    QTest::newRow("data.db, checked early and again under its lock") << "data.db" << false;
    QTest::newRow("data.db, checks and steps of a second") << "data.db" << true;
}

// From before the run's turn until after its outcome entry, another program tries to take the
// database's write lock: it never gets it between the run's begin and its commit, each of its
// commits lands wholly before or after the run's transaction, and none of its rows is lost.
void AllOrNothingTest::lockHoldsForTheWholeTransaction()
{
    QFETCH(QString, database);
    QFETCH(bool, large);

    Workspace workspace;
    loadLabFolder(workspace, large);
    SQL_EXEC(workspace.path(database), {lockProbeTable});
    const QString allUsers = "select group_concat(id || '|' || name || '|' || password, char(10)) "
                             "from (select * from user order by id)";
    const QStringList users = selectRows(workspace.path("profile.db"), allUsers);
    for (int trial = 0; trial < 5; ++trial) {
        Workspace run;
        copyDatabases(workspace, run);
        LockProbe probe(run.path(database));
        const int status = run.run();
        probe.stop();
        const QString context = QString("trial %1: ").arg(trial);
        QVERIFY2(probe.lapses().isEmpty(), qPrintable(context + probe.lapses().join(", ")));
        QVERIFY2(status == 0, qPrintable(context + run.log()));
        QVERIFY2(probe.sawTheLockTaken(), qPrintable(context + "the probe never met the run"));
        QCOMPARE(selectRows(run.path(database), "select attempt from analyserWork"),
                 probe.committedRows());
        QCOMPARE(selectRows(run.path(database), "pragma integrity_check"), QStringList{"ok"});
        QCOMPARE(selectRows(run.path("profile.db"), allUsers), users);
    }
}

void AllOrNothingTest::twoRunsStartedTogether_data()
{
    QTest::addColumn<bool>("large");
    QTest::newRow("30 users") << false;
    QTest::newRow("checks of a second") << true;
}

// An installer launched twice: the second run starts 0 to 50 ms after the first, in the same
// folder. Whichever gets a database's lock first upgrades it; the other waits for it, or fails
// and leaves it alone.
void AllOrNothingTest::twoRunsStartedTogether()
{
    QFETCH(bool, large);
    const TestSlice slice;
    QVERIFY(slice.isValid());

    const QString original = cachedFixture(
        large ? "lab-folder-large" : "lab-folder",
        [this, large](const QString &folder) { return buildLabFixture(folder, large); });
    QVERIFY(!original.isEmpty());
    const Fixture fixture = readFixture(original + '/' + fixtureDumps);
    for (int trial = 0; trial < 50; ++trial) {
        if (!slice.holds(trial))
            continue;
        Workspace workspace;
        copyDatabases(original, workspace);
        const int offset = QRandomGenerator::global()->bounded(51);
        QProcess first;
        QProcess second;
        for (QProcess *process : {&first, &second})
            process->setWorkingDirectory(workspace.path("."));
        first.start(DBUPDATE_PATH, {"a.log"});
        QThread::msleep(offset);
        second.start(DBUPDATE_PATH, {"b.log"});
        QVERIFY(first.waitForFinished(60000) && second.waitForFinished(60000));
        const QString context = QString("trial %1, %2 ms apart: ").arg(trial).arg(offset);
        const QString logs
            = "\n" + workspace.readFile("a.log") + "\n" + workspace.readFile("b.log");
        QVector<int> statuses;
        for (QProcess *process : {&first, &second}) {
            statuses << (process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1);
            QVERIFY2(statuses.last() == 0 || statuses.last() == 1, qPrintable(context + logs));
        }
        // Where one run exits 0, every database must be upgraded.
        const QString fault
            = checkOutcome(workspace, std::min(statuses.first(), statuses.last()), fixture);
        QVERIFY2(fault.isEmpty(), qPrintable(context + fault + logs));
    }
}

QTEST_GUILESS_MAIN(AllOrNothingTest)
#include "tst_allornothing.moc"
