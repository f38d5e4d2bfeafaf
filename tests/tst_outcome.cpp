/*
 * Runs the built dbupdate program in scratch folders and checks what it leaves behind: the log,
 * standard error, the JSON document, the exit status and the database files. The helper classes
 * hold a lock on a database for as long as they are in scope, so a run started within that scope
 * meets the lock and has to say who holds it. A slot with a _data table runs once for each row.
 * Where a row carries a situation string, the test body picks its preparations by that text, so
 * both places must spell it alike.
 */
#include "testsupport.h"

#include <QLibraryInfo>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

// The folder of Qt's own translations, which the expected "not found in" line lists among the
// places searched. Qt 6 has path() where Qt 5 has location(), so the choice is made at compile
// time.
static QString qtTranslations()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
}

// A log without the entries that tell the outcome, and with the failure lines' source lines
// taken out, which move with the code: what the log held before the outcome entries existed.
static QByteArray withoutOutcomeEntries(const QByteArray &log)
{
    QString text = QString::fromUtf8(log);
    // MultilineOption lets ^ match after each line break, so every Debug line goes together with
    // its line end. Of a Debug entry that spans lines, only the first line would go.
    text.remove(QRegularExpression("^Debug: [^\n]*\n", QRegularExpression::MultilineOption));
    text.remove(QRegularExpression("^Warning: \\S+ did not exist and was created\n",
                                   QRegularExpression::MultilineOption));
    // Qt's warning where a version was read from a row that is not there, which the tool no
    // longer does.
    text.remove("Warning: QSqlQuery::value: not positioned on a valid record\n");
    // For example, "Warning: exec ( 57 ):  text" becomes "Warning: exec ( L ):  text". The two
    // spaces after the colon are part of the pattern, so a line with one space keeps its number.
    text.replace(
        QRegularExpression("^(Warning: \\w+) \\( \\d+ \\):  ", QRegularExpression::MultilineOption),
        "\\1 ( L ):  ");
    return text.toUtf8();
}

// Another run of the tool in the same folder, held in the middle of profile.db's transaction: it
// holds profile.db's write lock until it goes out of scope, and then ends.
class RunHeldInItsTransaction
{
public:
    // Starts the run with a preloaded library that is told which file to watch and which flag file
    // to use, and returns once the flag exists. profile.db has to be there already, since
    // canonicalFilePath() is empty for a file that does not exist.
    explicit RunHeldInItsTransaction(const Workspace &workspace) : m_flag(workspace.path("held"))
    {
        // The environment set on a QProcess replaces the inherited one as a whole, so it starts
        // from the system's; otherwise the run would see just the three variables added here.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LD_PRELOAD", OPENPAUSE_PATH);
        // The first open is the run's own connection; the next is that of the checks, which
        // begin once the transaction holds the lock.
        environment.insert("DBUPDATE_PAUSE_FILE",
                           QFileInfo(workspace.path("profile.db")).canonicalFilePath());
        environment.insert("DBUPDATE_PAUSE_FLAG", m_flag);
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(workspace.path("."));
        // A log name of its own keeps this run's entries out of update.log, whose entries the test
        // counts.
        m_process.start(DBUPDATE_PATH, {"other.log"});
        // The flag is the only sign that the run has reached its pause. The macro leaves by a bare
        // return, which a constructor allows, and records a timeout as a test failure.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_flag), 10000);
    }
    ~RunHeldInItsTransaction()
    {
        // The flag goes first, since its removal is what lets the held run continue. Waiting
        // before that would use up the whole 30 seconds.
        QFile::remove(m_flag);
        m_process.waitForFinished(30000);
    }
    // To be read while the run is alive: QProcess gives 0 as the id of a process that is not
    // running.
    qint64 pid() const { return m_process.processId(); }

private:
    QString m_flag;
    // If the run outlasts the destructor's wait, QProcess's own destructor kills it.
    QProcess m_process;
};

// A lock such as another program's that writes the file: on SQLite's reserved byte, but of an
// open file description, which the kernel names no process for.
class LockOfAnOpenFile
{
public:
    explicit LockOfAnOpenFile(const QString &file)
        : m_fd(open(QFile::encodeName(file).constData(), O_RDWR))
    {
        // The empty braces also set l_pid to 0, which the kernel demands for a lock of an open
        // file description; any other value makes fcntl() fail with EINVAL.
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // The byte after SQLite's pending byte at 0x40000000. A write lock here keeps other
        // writers out but still lets a connection read, so the run can tell the version it found.
        lock.l_start = 0x40000001;
        lock.l_len = 1;
        // F_OFD_SETLK does not wait: if someone else holds the byte, it fails at once, and the
        // test with it. The fd is tested first, so a failed open() is not passed on to fcntl().
        QVERIFY(m_fd >= 0 && fcntl(m_fd, F_OFD_SETLK, &lock) == 0);
    }
    // The lock belongs to the open file description and not to the process, so it ends when the
    // last descriptor of that description is closed.
    ~LockOfAnOpenFile() { close(m_fd); }

private:
    int m_fd;
};

// A lock that a third program holds on the file, where SQLite's lock bytes do not see it: a
// flock() of the whole file, such as a backup tool takes, or a record lock on one byte.
class ThirdProgramsLock
{
public:
    // Starts a separate process that takes the lock and then sleeps. A negative byte asks for a
    // flock() of the whole file, and any other value for a record lock on that single byte.
    ThirdProgramsLock(const QString &file, qint64 byte)
    {
        // With --no-fork and the shell's exec, flock, sh and sleep are one process after another
        // under the same pid, so killing it frees the lock. The perl branch packs a struct flock
        // as 64-bit Linux lays it out: two shorts, 4 bytes of padding, two 64-bit numbers, an int
        // and 4 more bytes, 2 + 2 + 4 + 8 + 8 + 4 + 4 = 32 in all.
        if (byte < 0)
            m_process.start("flock", {"--no-fork", file, "sh", "-c", "echo held; exec sleep 60"});
        else
            m_process.start("perl",
                            {"-e",
                             "use Fcntl; open(my $f, '+<', $ARGV[0]) or die; fcntl($f, F_SETLK, "
                             "pack('s s x4 q q i x4', F_WRLCK, SEEK_SET, $ARGV[1], 1, 0)) or die; "
                             "$| = 1; print \"held\\n\"; sleep 60",
                             file, QString::number(byte)});
        // Both commands print "held" after they have the lock, so the lock is in place when the
        // constructor returns. Perl needs $| = 1 for this: its output is a pipe, and the word
        // would otherwise stay in the buffer during the sleep. If the lock is refused, nothing is
        // printed and the check fails.
        QVERIFY(m_process.waitForReadyRead(10000));
    }
    ~ThirdProgramsLock()
    {
        // The kernel drops a process's locks when it ends, so the destructor waits for that end as
        // well; otherwise the lock could reach into the next row.
        m_process.kill();
        m_process.waitForFinished();
    }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

// The test's thread and the processes it starts keep to the CPU it runs on. The kernel lists the
// locks taken on one CPU newest first, so the lines of /proc/locks come in the reverse order of
// the locks that the test, its helpers and the run take, and not by chance.
class OnOneCpu
{
public:
    OnOneCpu()
    {
        // Keeps the old mask for the destructor. Child processes inherit the mask when they are
        // started, so an object of this class must exist before the helpers and the run whose
        // locks it is to put in order.
        sched_getaffinity(0, sizeof m_before, &m_before);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OnOneCpu() { sched_setaffinity(0, sizeof m_before, &m_before); }

private:
    cpu_set_t m_before;
};

// QTest pairs a slot with the one of the same name plus _data, so renaming one means renaming the
// other. A slot without such a partner runs once.
class OutcomeTest : public QObject
{
    Q_OBJECT

private slots:
    void runTellsWhatBecameOfEachDatabase_data();
    void runTellsWhatBecameOfEachDatabase();
    void runStartsAndEndsWithItsTimeAndStatus();
    void startTimeCarriesTheLocalOffset_data();
    void startTimeCarriesTheLocalOffset();
    void translationsAreNamedWithTheirFiles_data();
    void translationsAreNamedWithTheirFiles();
    void earlierEntriesAreUnchanged_data();
    void earlierEntriesAreUnchanged();
    void logFileNamingADatabaseIsRefused_data();
    void logFileNamingADatabaseIsRefused();
    void logInTheRootFolderIsWrittenThere();
    void logThroughAsManyLinksAsTheKernelFollowsIsWritten();
    void unopenableLogFileIsSaidOnStandardError_data();
    void unopenableLogFileIsSaidOnStandardError();
    void logOnAFullDiskIsSaidOnce();
    void databaseTextStaysOnItsLine_data();
    void databaseTextStaysOnItsLine();
    void installerArgumentsStayOnTheirLine_data();
    void installerArgumentsStayOnTheirLine();
    void summaryEndsTheRunWhereAPersonReadsIt_data();
    void summaryEndsTheRunWhereAPersonReadsIt();
    void jsonDocumentComesWithEveryEnd_data();
    void jsonDocumentComesWithEveryEnd();
    void reportThatStandardOutputRefusesFailsTheRun_data();
    void reportThatStandardOutputRefusesFailsTheRun();
};

// Each row gives the situation, the exit status, log entries in the order they must appear, the
// database that fails the run, one result each for profile.db, data.db and qc.db, and the cause.
// PID and FOLDER in an entry are placeholders that the test fills in. The entries need not be the
// whole log. A qc.db that cannot be read leaves failedDatabase empty and the status 0, yet still
// has a cause.
void OutcomeTest::runTellsWhatBecameOfEachDatabase_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("failedDatabase");
    // The result of each database in the JSON document, and the failed one's cause.
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QString>("cause");

    const QString again = ", then run dbupdate again";
    QTest::newRow("version-0 samples")
        << "samples" << 0
        << QStringList{"Debug: profile.db: upgraded from version 0 to version 2",
                       "Debug: data.db: upgraded from version 0 to version 2",
                       "Debug: qc.db: opened; it has no upgrade steps"}
        << QString() << QStringList{"upgraded", "upgraded", "no-steps"} << QString();
    QTest::newRow("rerun at version 2")
        << "rerun" << 0
        << QStringList{"Debug: profile.db: already at version 2; the settings were refreshed",
                       "Debug: data.db: already at version 2",
                       "Debug: qc.db: opened; it has no upgrade steps"}
        << QString() << QStringList{"current", "current", "no-steps"} << QString();
    // The kernel names the process that holds the lock: this test, where PID stands for its pid.
    const QStringList lockedEntries{
        "Debug: profile.db: upgraded from version 0 to version 2",
        "Critical: data.db: not upgraded; left as it was, at version 0: the program tst_outcome "
        "(pid PID) holds data.db (it stayed locked for 5 s); close the program that holds data.db"
            + again,
        "Debug: qc.db: not opened, since data.db failed"};
    // The databases take their turns in the order profile.db, data.db, qc.db, and a failure ends
    // the run. So profile.db stays upgraded here, data.db fails and qc.db is not opened. The rows
    // that share lockedEntries expect the same text whatever other locks lie beside the one that
    // matters.
    QTest::newRow("data.db locked by another program")
        << "locked" << 1 << lockedEntries << "data.db"
        << QStringList{"upgraded", "failed", "not-opened"} << "locked";
    // Whichever took its lock first, a flock() of the file or a lock beside SQLite's lock bytes
    // keeps no connection out, and its holder is none.
    QTest::newRow("data.db locked by another program, beside an older flock() of a third")
        << "locked beside an older flock" << 1 << lockedEntries << "data.db"
        << QStringList{"upgraded", "failed", "not-opened"} << "locked";
    QTest::newRow("data.db locked by another program, beside a newer flock() of a third")
        << "locked beside a newer flock" << 1 << lockedEntries << "data.db"
        << QStringList{"upgraded", "failed", "not-opened"} << "locked";
    // The third program's lock is on byte 0x3FFFFFFF, one below the pending byte. A search for the
    // holder that is off by one at the lower end would name perl instead of this test.
    QTest::newRow("data.db locked by another program, beside a third's lock on the byte before "
                  "SQLite's")
        << "locked beside a newer lock on the byte before" << 1 << lockedEntries << "data.db"
        << QStringList{"upgraded", "failed", "not-opened"} << "locked";
    // The third program's lock is on byte 0x40000200, the first one past SQLite's 512 lock bytes,
    // which checks the upper end of the range in the same way.
    QTest::newRow("data.db locked by another program, beside a third's lock on the byte after "
                  "SQLite's")
        << "locked beside a newer lock on the byte after" << 1 << lockedEntries << "data.db"
        << QStringList{"upgraded", "failed", "not-opened"} << "locked";
    // A writer that has taken SQLite's pending byte on its way to the exclusive lock.
    QTest::newRow("data.db locked by a program that holds SQLite's pending byte alone")
        << "pending byte" << 1
        << QStringList{"Debug: profile.db: upgraded from version 0 to version 2",
                       "Critical: data.db: not upgraded; left as it was: the program perl "
                       "(pid PID) holds data.db (it stayed locked for 5 s); close the program that holds data.db"
                           + again,
                       "Debug: qc.db: not opened, since data.db failed"}
        << "data.db" << QStringList{"upgraded", "failed", "not-opened"} << "locked";
    // The holder's name is outside text: a placeholder in it stays as it is, and what a terminal
    // would take for a control, or a reader for a line end, is escaped, in the JSON document too.
    QTest::newRow("data.db locked by a program named with a placeholder")
        << "locked by %1x" << 1
        << QStringList{"Debug: profile.db: upgraded from version 0 to version 2",
                       "Critical: data.db: not upgraded; left as it was, at version 0: the program "
                       "%1x (pid PID) holds data.db (it stayed locked for 5 s); close the program that holds data.db"
                           + again,
                       "Debug: qc.db: not opened, since data.db failed"}
        << "data.db" << QStringList{"upgraded", "failed", "not-opened"} << "locked";
    QTest::newRow("data.db locked by a program named with format characters and a line separator")
        << "locked by a name with format characters" << 1
        << QStringList{"Debug: profile.db: upgraded from version 0 to version 2",
                       "Critical: data.db: not upgraded; left as it was, at version 0: the program "
                       "a\\u{202E}\\u{2069}\\u{200B}\\x2028b (pid PID) holds data.db (it stayed "
                       "locked for 5 s); close the program that holds data.db"
                           + again,
                       "Debug: qc.db: not opened, since data.db failed"}
        << "data.db" << QStringList{"upgraded", "failed", "not-opened"} << "locked";
    QTest::newRow("data.db locked by a program named with a C1 control and a byte order mark")
        << "locked by a name with a C1 control" << 1
        << QStringList{"Debug: profile.db: upgraded from version 0 to version 2",
                       "Critical: data.db: not upgraded; left as it was, at version 0: the program "
                       "a\\x9b\\u{FEFF}\\u{2066}b (pid PID) holds data.db (it stayed locked for 5 "
                       "s); close the program that holds data.db"
                           + again,
                       "Debug: qc.db: not opened, since data.db failed"}
        << "data.db" << QStringList{"upgraded", "failed", "not-opened"} << "locked";
    // The run holds locks of its own on data.db then, while it waits for the reader to end.
    QTest::newRow("data.db read by another program until the run has to write it")
        << "locked by a reader" << 1 << lockedEntries << "data.db"
        << QStringList{"upgraded", "failed", "not-opened"} << "locked";
    // profile.db comes first, so its failure leaves the other two unopened, and one entry names
    // both. The advice ends at waiting, without the "run dbupdate again" of other rows, since the
    // holder is itself upgrading this folder.
    QTest::newRow("profile.db locked by another dbupdate")
        << "another run" << 1
        << QStringList{"Critical: profile.db: not upgraded; left as it was, at version 0: another "
                       "dbupdate (pid PID) is upgrading this folder (it stayed locked for 5 s); "
                       "wait for it to end",
                       "Debug: data.db, qc.db: not opened, since profile.db failed"}
        << "profile.db" << QStringList{"failed", "not-opened", "not-opened"} << "locked";
    // With no process to name, the entry falls back on "another program" and the document's
    // lockHolder is null, but the cause is still "locked".
    QTest::newRow("data.db locked by a lock that the kernel names no process for")
        << "locked unnamed" << 1
        << QStringList{"Debug: profile.db: upgraded from version 0 to version 2",
                       "Critical: data.db: not upgraded; left as it was, at version 0: another "
                       "program is using it (it stayed locked for 5 s); close the program that "
                       "uses data.db (the analyser software)"
                           + again,
                       "Debug: qc.db: not opened, since data.db failed"}
        << "data.db" << QStringList{"upgraded", "failed", "not-opened"} << "locked";
    // The version can still be read from this file, so the entry tells it. In the rows below,
    // where the schema page or the whole file is unreadable, the entry says "left as it was" and
    // gives no version.
    QTest::newRow("damaged data.db")
        << "damaged" << 1
        << QStringList{"Debug: profile.db: upgraded from version 0 to version 2",
                       "Critical: data.db: not upgraded; left as it was, at version 0: it is "
                       "damaged (PRAGMA quick_check, see above); restore data.db from a backup or "
                       "repair it before the upgrade",
                       "Debug: qc.db: not opened, since data.db failed"}
        << "data.db" << QStringList{"upgraded", "failed", "not-opened"} << "damaged";
    // The damage keeps the check itself from running.
    QTest::newRow("data.db's schema page damaged")
        << "data schema" << 1
        << QStringList{"Debug: profile.db: upgraded from version 0 to version 2",
                       "Critical: data.db: not upgraded; left as it was: it is damaged (PRAGMA "
                       "quick_check, see above); restore data.db from a backup or repair it "
                       "before the upgrade",
                       "Debug: qc.db: not opened, since data.db failed"}
        << "data.db" << QStringList{"upgraded", "failed", "not-opened"} << "damaged";
    // Kept apart from the damaged rows: a file that is no database at all has a cause of its own,
    // and its entry sends nobody to the findings of quick_check.
    QTest::newRow("data.db no database")
        << "data garbage" << 1
        << QStringList{"Debug: profile.db: upgraded from version 0 to version 2",
                       "Critical: data.db: not upgraded; left as it was: it is not a database; "
                       "restore data.db from a backup or repair it before the upgrade",
                       "Debug: qc.db: not opened, since data.db failed"}
        << "data.db" << QStringList{"upgraded", "failed", "not-opened"} << "not-a-database";
    // The sample's user 1 is named admin, and the row added as id 12 is ADMIN. The refusal happens
    // while the users are copied, after profile.db's turn began, and the file must still come out
    // at version 0 with its bytes unchanged.
    QTest::newRow("refused user copy")
        << "refused" << 1
        << QStringList{"Critical: profile.db: not upgraded; left as it was, at version 0: the "
                       "row with id 12 of table user was refused: UNIQUE constraint failed: "
                       "user.name; the names of the users with id 1 and id 12 differ only in "
                       "letter case: rename one"
                           + again,
                       "Debug: data.db, qc.db: not opened, since profile.db failed"}
        << "profile.db" << QStringList{"failed", "not-opened", "not-opened"} << "refused-row";
    QTest::newRow("refused user copy, a name repeated as it stands")
        << "refused same" << 1
        << QStringList{"Critical: profile.db: not upgraded; left as it was, at version 0: the "
                       "row with id 12 of table user was refused: UNIQUE constraint failed: "
                       "user.name; the names of the users with id 1 and id 12 are the same: "
                       "rename one"
                           + again,
                       "Debug: data.db, qc.db: not opened, since profile.db failed"}
        << "profile.db" << QStringList{"failed", "not-opened", "not-opened"} << "refused-row";
    // No one row is to blame: the refused row has no key.
    QTest::newRow("refused user copy, a column the new table lacks")
        << "refused column" << 1
        << QStringList{"Critical: profile.db: not upgraded; left as it was, at version 0: the "
                       "rows of table user were refused: table user has no column named note; "
                       "correct the rows of table user"
                           + again,
                       "Debug: data.db, qc.db: not opened, since profile.db failed"}
        << "profile.db" << QStringList{"failed", "not-opened", "not-opened"} << "refused-row";
    // A new file counts as version 0 and goes through the same steps as an old one. Each creation
    // warning must come before that database's own outcome, and the run succeeds.
    QTest::newRow("missing databases")
        << "missing" << 0
        << QStringList{"Warning: profile.db did not exist and was created",
                       "Debug: profile.db: upgraded from version 0 to version 2",
                       "Warning: data.db did not exist and was created",
                       "Debug: data.db: upgraded from version 0 to version 2",
                       "Warning: qc.db did not exist and was created",
                       "Debug: qc.db: opened; it has no upgrade steps"}
        << QString() << QStringList{"upgraded", "upgraded", "no-steps"} << QString();
    // qc.db fails no run: nothing upgrades or reads it here. But the analyser reads it.
    const QString qcNextStep = "restore qc.db from a backup or repair it: it has no upgrade "
                               "steps, but the analyser software will not read it either";
    // data.db is upgraded and the status stays 0, although the cause column is filled: for this
    // result the test looks for the cause in qc.db's object and not in that of a failed database.
    QTest::newRow("qc.db a folder")
        << "qc folder" << 0
        << QStringList{"Debug: data.db: upgraded from version 0 to version 2",
                       "Warning: qc.db: cannot be opened (it is a folder, not a file); "
                           + qcNextStep}
        << QString() << QStringList{"upgraded", "upgraded", "unreadable"} << "not-a-file";
    QTest::newRow("qc.db random bytes")
        << "qc garbage" << 0
        << QStringList{"Warning: qc.db: cannot be opened (file is not a database); " + qcNextStep}
        << QString() << QStringList{"upgraded", "upgraded", "unreadable"} << "not-a-database";
    // SQLite could create a file only through the link, at a path outside the database's own name,
    // and the run is expected to refuse that. FOLDER stands for the scratch folder's canonical
    // path.
    QTest::newRow("data.db a dangling link")
        << "data dangling" << 1
        << QStringList{"Debug: profile.db: upgraded from version 0 to version 2",
                       "Critical: data.db: not upgraded; left as it was: it could not be created "
                       "(it is a link to a file that does not exist); make sure data.db can be "
                       "created in FOLDER"
                           + again,
                       "Debug: qc.db: not opened, since data.db failed"}
        << "data.db" << QStringList{"upgraded", "failed", "not-opened"} << "cannot-create";
    QTest::newRow("data.db a folder")
        << "data folder" << 1
        << QStringList{"Critical: data.db: not upgraded; left as it was: it is a folder, not a "
                       "file; put the database file in the place of data.db, or remove it so "
                       "that a run creates it"
                           + again,
                       "Debug: qc.db: not opened, since data.db failed"}
        << "data.db" << QStringList{"upgraded", "failed", "not-opened"} << "not-a-file";
}

// Each database's entry follows its own entries and comes before the next database's, and a
// critical one reaches the installer on standard error as well.
void OutcomeTest::runTellsWhatBecameOfEachDatabase()
{
    // The steps below depend on their order: prepare the files, keep the failing database's bytes,
    // take the locks, run the tool, release the locks, then compare the log, standard error and
    // the JSON document with the row.
    QFETCH(QString, situation);
    QFETCH(int, status);
    QFETCH(QStringList, entries);
    QFETCH(QString, failedDatabase);
    QFETCH(QStringList, results);
    QFETCH(QString, cause);

    Workspace workspace;
    // loadVersion0Samples() gives back a text that is empty on success, so comparing it with an
    // empty string prints the reason of a failure.
    if (situation != "missing")
        QCOMPARE(workspace.loadVersion0Samples(), QString());
    // The first run gets a log of its own. Runs append to their log, so its "upgraded" entries
    // would otherwise be counted with those of the run under test.
    if (situation == "rerun")
        QCOMPARE(workspace.run({"first.log"}), 0);
    if (situation == "damaged")
        SQL_EXEC(workspace.path("data.db"), shareResultsRootPage);
    if (situation == "refused")
        SQL_EXEC(workspace.path("profile.db"), {"insert into user values(12, 'ADMIN', 'x', 1)"});
    // The older table's own constraint refuses a name repeated as it stands.
    if (situation == "refused same")
        SQL_EXEC(workspace.path("profile.db"),
                 {"create table anyName(id integer primary key, name text, password text, "
                  "level integer)",
                  "insert into anyName select * from user", "drop table user",
                  "alter table anyName rename to user",
                  "insert into user values(12, 'admin', 'x', 1)"});
    if (situation == "refused column")
        SQL_EXEC(workspace.path("profile.db"), {"alter table user add column note"});
    // The situation's first word names the file: "data folder" gives data.db and "qc folder" gives
    // qc.db. The sample file has to go first, since mkdir() fails on a name that is taken.
    if (situation.endsWith("folder")) {
        const QString file = workspace.path(situation.section(' ', 0, 0) + ".db");
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkdir(file));
    }
    if (situation == "data schema") {
        QFile data(workspace.path("data.db"));
        QVERIFY(data.open(QIODevice::ReadWrite));
        // The first page's kind, where the schema's table starts: no kind of page at all.
        QVERIFY(data.seek(100));
        // The database header fills bytes 0 to 99, so byte 100 holds the kind of the first page.
        // SQLite's kinds are 2, 5, 10 and 13, which makes 7 invalid while the header stays intact.
        QVERIFY(data.putChar(7));
    }
    if (situation == "data dangling") {
        QVERIFY(QFile::remove(workspace.path("data.db")));
        QVERIFY(QFile::link(workspace.path("nowhere.db"), workspace.path("data.db")));
    }
    // The run names the folder by its canonical path, which differs from the workspace's own if a
    // link lies on the way to the scratch folder.
    const QString folder = QFileInfo(workspace.path(".")).canonicalFilePath();
    for (QString &entry : entries)
        entry.replace("FOLDER", folder);
    if (situation.endsWith("garbage")) {
        QFile garbage(workspace.path(situation.section(' ', 0, 0) + ".db"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
    }
    if (situation == "qc garbage") {
        QFile garbage(workspace.path("qc.db"));
        QVERIFY(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The seed is fixed, so the bytes are the same in every run of the test and a failure can
        // be repeated. They take the place of the 4096 x's that the block above wrote to the same
        // file.
        QRandomGenerator random(34);
        for (int i = 0; i < 4096; ++i)
            QVERIFY(garbage.putChar(char(random.bounded(256))));
    }
    // Read after the preparations and before any lock is taken. The order matters: when a process
    // closes a file, it loses all its ordinary record locks on that file, so reading data.db later
    // would undo the lock that this test holds on it.
    const QByteArray failedBefore
        = failedDatabase.isEmpty() ? QByteArray() : workspace.readFile(failedDatabase);
    // The process that holds the lock, as the outcome names it.
    qint64 holderPid = 0;
    // The name as the log and the document show it, with escapes already applied; the raw one is
    // given to the kernel further down. Both holder variables keep their empty values where no
    // process is to be named.
    QString holderName;
    // Comes before every helper that takes a lock, so that their processes inherit the single CPU.
    // Being declared first, it also outlives them.
    const OnOneCpu oneCpu;
    // Held until the end of the test and not just during the run, so profile.db is compared with
    // failedBefore while the other run is still paused and has not gone on with its upgrade.
    std::unique_ptr<RunHeldInItsTransaction> otherRun;
    if (situation == "another run") {
        otherRun = std::make_unique<RunHeldInItsTransaction>(workspace);
        holderPid = otherRun->pid();
        holderName = "dbupdate";
    }
    std::unique_ptr<ThirdProgramsLock> pendingHolder;
    // A write lock on the pending byte keeps new connections from getting even their shared lock.
    // The run cannot read the version then, which is why this row's entry does not give one.
    if (situation == "pending byte") {
        pendingHolder = std::make_unique<ThirdProgramsLock>(workspace.path("data.db"), 0x40000000);
        holderPid = pendingHolder->pid();
        holderName = "perl";
    }
    // The kernel names this test by the name it gives itself for the run, as its log would
    // quote it.
    const QMap<QString, QPair<QString, QString>> holderNames{
        {"locked by %1x", {"%1x", "%1x"}},
        {"locked by a name with format characters",
         {QString::fromUtf8("a\u202E\u2069\u200B\u2028b"), "a\\u{202E}\\u{2069}\\u{200B}\\x2028b"}},
        {"locked by a name with a C1 control",
         {QString::fromUtf8("a\u009B\uFEFF\u2066b"), "a\\x9b\\u{FEFF}\\u{2066}b"}}};
    // The kernel keeps 15 bytes of a name. The longest one here takes 14 in UTF-8: one each for a
    // and b, and three for each of the four characters between them. A longer name would be cut
    // and no longer match. Situations that are not in the map use the test's ordinary name.
    const QPair<QString, QString> ownName
        = holderNames.value(situation, {"tst_outcome", "tst_outcome"});
    // In every other "locked" row the lock that stops the run belongs to a connection in this very
    // process, also where a third program's lock lies beside it. The unnamed lock is left out
    // because the kernel gives it no owner.
    const bool lockedByThisTest = situation.startsWith("locked") && situation != "locked unnamed";
    if (lockedByThisTest) {
        holderPid = QCoreApplication::applicationPid();
        holderName = ownName.second;
        // Gives the run a UTF-8 locale whatever the test itself was started with, as two of the
        // names hold characters outside ASCII.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LC_ALL", "C.UTF-8");
        workspace.setEnvironment(environment);
    }
    // Puts the name back in a destructor, because a failed QCOMPARE leaves the function early.
    // Later rows expect "tst_outcome" again and would fail along with this one if the name stayed
    // changed.
    struct OwnName
    {
        ~OwnName() { prctl(PR_SET_NAME, "tst_outcome"); }
    } ownNameAfterwards;
    // PR_SET_NAME renames the calling thread, which counts as the process's name because the tests
    // run on the main thread.
    if (lockedByThisTest)
        QCOMPARE(prctl(PR_SET_NAME, ownName.first.toUtf8().constData()), 0);
    // Possible only now that the holder has been started and its pid is known. Entries without the
    // placeholder stay as they are.
    for (QString &entry : entries)
        entry.replace("PID", QString::number(holderPid));
    // Declared outside the block so that it outlives the helpers inside, whose locks end at the
    // block's closing brace, straight after the run.
    int exitStatus = -1;
    {
        // The byte of a third's lock: none for a flock() of the whole file.
        const qint64 thirdsByte = situation.endsWith("flock") ? -1
            : situation.endsWith("before")                    ? 0x40000000 - 1
                                                              : 0x40000000 + 512;
        // SQLite's lock bytes are the pending byte at 0x40000000, the reserved byte after it and
        // 510 shared bytes, up to 0x400001FF. The two offsets above are thus the nearest bytes on
        // either side. Situations without a third lock compute a value too, but do not use it.
        std::unique_ptr<ThirdProgramsLock> third;
        if (situation.contains(" older "))
            third = std::make_unique<ThirdProgramsLock>(workspace.path("data.db"), thirdsByte);
        // "begin immediate" takes the reserved lock, so the run can still read the version but not
        // write. The reader's transaction holds a shared lock, which lets the run start on its
        // work and stops it only when it needs the file for itself alone.
        std::unique_ptr<OtherProgram> writer;
        if (lockedByThisTest)
            writer = std::make_unique<OtherProgram>(
                workspace.path("data.db"),
                situation == "locked by a reader"
                    ? QStringList{"begin", "select count(*) from patient"}
                    : QStringList{"begin immediate"});
        // The same lock as for " older ", but taken after the writer's. With everything on one CPU
        // the two situations give opposite orders in /proc/locks, so a search that simply takes
        // the first or the last line fails in one of them.
        if (situation.contains(" newer "))
            third = std::make_unique<ThirdProgramsLock>(workspace.path("data.db"), thirdsByte);
        std::unique_ptr<LockOfAnOpenFile> unnamed;
        if (situation == "locked unnamed")
            unnamed = std::make_unique<LockOfAnOpenFile>(workspace.path("data.db"));
        exitStatus = workspace.run({"--json", "update.log"});
    }

    QCOMPARE(exitStatus, status);
    // A created database may be read by all and written by its owner, as SQLite makes its files.
    if (situation == "missing") {
        // The umask can be read only by setting it, so it is set to 0 and put back at once.
        const mode_t mask = umask(0);
        umask(mask);
        for (const QString &database : {"profile.db", "data.db", "qc.db"}) {
            struct stat created;
            QCOMPARE(stat(QFile::encodeName(workspace.path(database)).constData(), &created), 0);
            // With a umask of 022 this expects 0644, and with 077 it expects 0600, so the check
            // holds under any umask that the test is started with.
            QCOMPARE(created.st_mode & 07777, 0644 & ~mask);
        }
    }
    const QString log = withoutTimes(workspace.log());
    // The search for each entry starts where the one before was found, which checks the order as
    // well as the presence.
    int at = 0;
    for (const QString &entry : entries) {
        const int found = log.indexOf("\n" + entry + "\n", at);
        QVERIFY2(found >= 0, qPrintable("no \"" + entry + "\" in order in:\n" + log));
        // This is the entry's last character, as the match began at the line break before it. The
        // line break after the entry is still ahead, so the very next line can match with it as
        // its own opening one.
        at = found + entry.size();
    }
    // Counts the outcome entries to see that no database has two. A failure of profile.db leaves 3
    // - 2 = 1, one of data.db leaves 3 - 1 = 2, and otherwise there are 3. The begin entries are
    // not counted, since "upgrade begins" does not match "upgraded", nor do the "not opened" lines
    // match.
    QCOMPARE(log.count(QRegularExpression("^Debug: \\S+: (upgraded|already|opened)",
                                          QRegularExpression::MultilineOption))
                 + log.count(QRegularExpression("^(Critical|Warning): \\S+: (not upgraded|cannot "
                                                "be opened)",
                                                QRegularExpression::MultilineOption)),
             3
                 - (failedDatabase == "profile.db"    ? 2
                        : failedDatabase == "data.db" ? 1
                                                      : 0));
    // A database's turn opens with its begin entry, and its outcome entry tells how long it took;
    // a database that was not opened has neither.
    const QString timed = QString::fromUtf8(workspace.log());
    // Holds the outcome entry's seconds as text, such as "0.04", for the comparison with the JSON
    // document; a database that was not opened gets an empty text.
    QMap<QString, QString> loggedSeconds;
    for (const QString &database : {"profile.db", "data.db", "qc.db"}) {
        // [^\n] keeps the match on the entry's own line. The "5 s" of a lock wait is not taken for
        // the duration, since the pattern wants "in" or "after" before the number and two decimals
        // in it.
        const QRegularExpressionMatch outcome
            = QRegularExpression("^\\w+: " + QRegularExpression::escape(database)
                                     + ": (upgraded|already|opened|not upgraded|cannot be "
                                       "opened)[^\n]*? (in|after) (\\d+\\.\\d\\d) s[;\n]",
                                 QRegularExpression::MultilineOption)
                  .match(timed);
        const int begins = timed.indexOf("\nDebug: " + database + ": upgrade begins\n");
        // Either both entries are there with the begin entry first, or neither is. indexOf() gives
        // -1 for a missing begin entry, hence the comparisons with 0.
        QVERIFY2(outcome.hasMatch() ? begins >= 0 && begins < outcome.capturedStart() : begins < 0,
                 qPrintable(database + " in:\n" + timed));
        loggedSeconds[database] = outcome.captured(3);
    }
    // The critical entries, and the warning of a qc.db that cannot be opened, which fails no run
    // but which the installer must hear of.
    QStringList critical;
    // Derives standard error from the log's entries. "Critical: data.db: not upgraded; ..." loses
    // its first field and becomes "dbupdate: data.db: not upgraded; ...". "see above" turns into
    // "see the log", because the findings it points to stand only there.
    for (const QString &entry : entries) {
        if (entry.startsWith("Critical: ") || entry.startsWith("Warning: qc.db: cannot be opened"))
            critical << "dbupdate: "
                    + QString(entry.section(": ", 1)).replace("see above", "see the log") + "\n";
    }
    // The installer learns that the databases before the failed one were upgraded all the same.
    if (failedDatabase == "data.db")
        critical << "dbupdate: profile.db was upgraded; run dbupdate again once data.db's cause "
                    "is fixed\n";
    // Compares the whole of standard error, so an extra line fails too. A successful run with a
    // readable qc.db must leave it empty.
    QCOMPARE(withoutTimes(workspace.errors()), critical.join(QString()));
    // Byte for byte the same as before the run: "left as it was" has to hold for the file and not
    // just for its version.
    if (!failedDatabase.isEmpty())
        QCOMPARE(workspace.readFile(failedDatabase), failedBefore);

    // fromJson() takes the entire output as one document. Stray text around it gives an empty
    // object, and the checks of the values fail.
    const QJsonObject report = QJsonDocument::fromJson(workspace.output()).object();
    QCOMPARE(report.value("mode").toString(), QString("run"));
    // The default of -1 is no status that a row expects, so a key that is absent or not a number
    // cannot pass for status 0.
    QCOMPARE(report.value("exitStatus").toInt(-1), status);
    // isNull() is false for a key that is absent, so this asks for the key to be present with the
    // value null. The checks of lockHolder and cause rely on the same rule.
    QVERIFY(report.value("stoppedBy").isNull());
    const QJsonArray databases = report.value("databases").toArray();
    QCOMPARE(databases.size(), 3);
    // Every database's object must have exactly these keys, whatever its result, so that a script
    // can read them without asking first. Only refusedRow may come on top, and it is checked
    // apart.
    const QStringList keys{"file",  "existed",   "result",   "versionBefore", "versionAfter",
                           "cause", "causeText", "nextStep", "lockHolder",    "seconds"};
    for (int i = 0; i < databases.size(); ++i) {
        const QJsonObject database = databases.at(i).toObject();
        QCOMPARE(database.value("file").toString(),
                 QStringList({"profile.db", "data.db", "qc.db"})[i]);
        QCOMPARE(database.value("result").toString(), results.at(i));
        // Every database that was opened, or that the run tried to create, took its time.
        QCOMPARE(database.value("seconds").isDouble(), results.at(i) != "not-opened");
        // The same time as the outcome entry's, which shows it to the hundredth of a second.
        if (database.value("seconds").isDouble())
            QCOMPARE(QString::number(database.value("seconds").toDouble(), 'f', 2),
                     loggedSeconds.value(database.value("file").toString()));
        QStringList present = database.keys();
        present.removeOne("refusedRow");
        QCOMPARE(QSet<QString>(present.begin(), present.end()),
                 QSet<QString>(keys.begin(), keys.end()));
        // An unreadable qc.db is not the failed database, so its cause is checked here, before the
        // loop skips the rest. Its advice must be the very text that ends the log's entry, which
        // is the last one in these rows.
        if (results.at(i) == "unreadable") {
            QCOMPARE(database.value("cause").toString(), cause);
            QVERIFY2(entries.last().endsWith("; " + database.value("nextStep").toString()),
                     qPrintable(database.value("nextStep").toString()));
        }
        // Only the failed database can have a lock holder. The checks below compare its object
        // with the first critical line, which does not exist for the others.
        if (database.value("file").toString() != failedDatabase) {
            QVERIFY(database.value("lockHolder").isNull());
            continue;
        }
        QCOMPARE(database.value("cause").toString(), cause);
        // A default QJsonValue is null, so rows without a known holder expect null and not an
        // object with pid 0.
        QCOMPARE(database.value("lockHolder"),
                 holderPid == 0
                     ? QJsonValue()
                     : QJsonValue(QJsonObject{{"pid", holderPid}, {"name", holderName}}));
        // A refused row is named by its key and the key of the row it collides with; rows
        // refused as a whole have no key.
        if (situation == "refused column")
            QCOMPARE(database.value("refusedRow").toObject(),
                     QJsonObject({{"table", "user"}, {"key", QJsonValue()}}));
        else if (cause == "refused-row")
            QCOMPARE(database.value("refusedRow").toObject(),
                     QJsonObject({{"table", "user"}, {"key", "id 12"}, {"collidesWith", "id 1"}}));
        else
            QVERIFY(!database.contains("refusedRow"));
        // The cause in words stands alone: a check's finding takes the place of the log's
        // "see above".
        const QString entry = critical.first().trimmed();
        // The log's entry and the document have to tell the cause in the same words, so the entry
        // is taken apart with the document's own text.
        const QString causeText = database.value("causeText").toString();
        const QString seeTheLog = " (PRAGMA quick_check, see the log)";
        QString standingAlone = entry;
        if (entry.contains(seeTheLog)) {
            QVERIFY2(causeText.startsWith("it is damaged (PRAGMA quick_check: "),
                     qPrintable(causeText));
            standingAlone.replace(seeTheLog, causeText.mid(causeText.indexOf(" (")));
        }
        // What remains must read "...: cause; next step". The colon in front makes sure that
        // causeText is the whole cause and not just its tail.
        QVERIFY2(
            standingAlone.endsWith(": " + causeText + "; " + database.value("nextStep").toString()),
            qPrintable(entry + "\n" + causeText));
        QVERIFY(!causeText.contains("see "));
    }
}

// Starts in an empty folder, where the run creates its databases, and looks at the frame of the
// log: the start entry with version, time and folder, and the end entry with status and duration.
void OutcomeTest::runStartsAndEndsWithItsTimeAndStatus()
{
    Workspace workspace;
    QCOMPARE(workspace.run(), 0);
    const QString folder = QDir(workspace.path(".")).canonicalPath();
    // Without MultilineOption, ^ and $ stand for the ends of the whole log, so the start entry
    // must be its first line and the end entry its last. DotMatchesEverythingOption lets .* run
    // across all the lines between them.
    const QRegularExpression run(
        "^Debug: dbupdate 2\\.0 started \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d in "
            + QRegularExpression::escape(folder)
            + "\n.*\nDebug: dbupdate finished with status 0 in " + "\\d+\\.\\d\\d s\n$",
        QRegularExpression::DotMatchesEverythingOption);
    QVERIFY2(run.match(QString::fromUtf8(workspace.log())).hasMatch(), workspace.log().constData());
    // Split at spaces, the first line gives "Debug:", "dbupdate", "2.0", "started" and then the
    // time as field 4, counted from 0. Any word added before the time shifts it.
    const QDateTime started
        = QDateTime::fromString(QString::fromUtf8(workspace.log()).section(' ', 4, 4), Qt::ISODate);
    QVERIFY(qAbs(started.secsTo(QDateTime::currentDateTime())) < 60);

    // A second run with the same log must append to it: two start entries show that the first
    // run's text was kept.
    QCOMPARE(workspace.run(), 0);
    QCOMPARE(workspace.log().count("Debug: dbupdate 2.0 started "), 2);
}

// Argument 1 names the log and is tried quietly; a later name that loads nothing is reported.
void OutcomeTest::startTimeCarriesTheLocalOffset_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("offset");
    // Zones in POSIX's own notation, which needs no time zone data; its sign is the other way.
    QTest::newRow("UTC, with a plus") << "UTC0"
                                      << "+00:00";
    QTest::newRow("east of Greenwich") << "CST-8"
                                       << "+08:00";
    QTest::newRow("west of Greenwich, with minutes") << "NST3:30"
                                                     << "-03:30";
}

// Checks the offset as text and the time as an instant. With CST-8 the clock stands 8 hours ahead
// of UTC, and +08:00 takes those hours off again. A UTC clock written with that offset would be 8
// hours out and exceed the 60 seconds.
void OutcomeTest::startTimeCarriesTheLocalOffset()
{
    QFETCH(QString, zone);
    QFETCH(QString, offset);

    Workspace workspace;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TZ", zone);
    workspace.setEnvironment(environment);
    QCOMPARE(workspace.run(), 0);
    const QString started = QString::fromUtf8(workspace.log()).section(' ', 4, 4);
    QVERIFY2(started.endsWith(offset), qPrintable(started));
    const QDateTime time = QDateTime::fromString(started, Qt::ISODate);
    QVERIFY(qAbs(time.secsTo(QDateTime::currentDateTime())) < 60);
}

// The consequence is the tail of the "not found" line. It is empty in the rows where the other
// translation loads, whichever of the two comes first.
void OutcomeTest::translationsAreNamedWithTheirFiles_data()
{
    QTest::addColumn<QStringList>("translations");
    QTest::addColumn<QString>("consequence");

    QTest::newRow("one not found after one that loaded")
        << QStringList{"english", "dbupdate_fr"} << QString();
    QTest::newRow("one not found before one that loads")
        << QStringList{"dbupdate_fr", "english"} << QString();
    QTest::newRow("none loaded") << QStringList{"dbupdate_fr"} << "; the labels stay untranslated";
}

// The labels stay untranslated only where no translation loaded.
void OutcomeTest::translationsAreNamedWithTheirFiles()
{
    QFETCH(QStringList, translations);
    QFETCH(QString, consequence);

    Workspace workspace;
    QVERIFY(QFile::copy(ENGLISH_TRANSLATION, workspace.path("english.qm")));
    QCOMPARE(workspace.run(QStringList{"update.log"} + translations), 0);
    const QByteArray log = workspace.log();
    // Expects the absolute path of the file that was read, so that the log tells which of the
    // searched folders it came from.
    const QByteArray loaded = "\nDebug: translation english loaded from "
        + QFileInfo(workspace.path("english.qm")).absoluteFilePath().toUtf8() + "\n";
    QCOMPARE(log.contains(loaded), translations.contains("english"));
    // The folders must appear in the order of the search: the working folder, its parent, Qt's own
    // and the one for installed translations. The whole line is compared, so a consequence that
    // does not belong there fails the test.
    const QByteArray notFound = "\nWarning: translation dbupdate_fr not found in ., .., "
        + qtTranslations().toUtf8() + ", " INSTALLED_TRANSLATIONS_DIR + consequence.toUtf8() + "\n";
    QVERIFY2(log.contains(notFound), log.constData());
    // The log's name is argument 1, which is also tried as a translation, and that attempt must
    // leave no entry.
    QVERIFY(!log.contains("translation update.log"));
    // Standard error, a pipe here, has the same line for the installer.
    QCOMPARE(workspace.errors(), "dbupdate: " + notFound.mid(10));
}

// The situation is also the name of the stored log: "empty-folder" is compared with
// empty-folder.log in LOGS_DIR. A new row needs a file there.
void OutcomeTest::earlierEntriesAreUnchanged_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("version-0 samples") << "version0-samples";
    QTest::newRow("rerun at version 2") << "rerun-at-version2";
    QTest::newRow("empty folder") << "empty-folder";
}

// The logs of these runs as the tool wrote them before it told each run's outcome.
void OutcomeTest::earlierEntriesAreUnchanged()
{
    QFETCH(QString, situation);

    Workspace workspace;
    if (situation != "empty-folder")
        QCOMPARE(workspace.loadVersion0Samples(), QString());
    if (situation == "rerun-at-version2")
        QCOMPARE(workspace.run({"first.log"}), 0);
    QCOMPARE(workspace.run(), 0);
    QFile earlier(QStringLiteral(LOGS_DIR "/") + situation + ".log");
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    // Both logs go through the same filter, since the source line numbers and the warnings it
    // takes out can stand in either of them.
    QCOMPARE(QString::fromUtf8(withoutOutcomeEntries(workspace.log())),
             QString::fromUtf8(withoutOutcomeEntries(earlier.readAll())));
}

// Each row names a log path, the file it really leads to and whether that file exists before the
// run. The refusal must work in both cases, as a file that does not exist cannot be recognised by
// its contents.
void OutcomeTest::logFileNamingADatabaseIsRefused_data()
{
    QTest::addColumn<QString>("logPath");
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("present");

    QTest::newRow("data.db that does not exist yet") << "data.db"
                                                     << "data.db" << false;
    QTest::newRow("qc.db that exists") << "qc.db"
                                       << "qc.db" << true;
    QTest::newRow("another path to profile.db") << "../work/./profile.db"
                                                << "profile.db" << true;
    QTest::newRow("an absolute path") << "ABSOLUTE/data.db"
                                      << "data.db" << false;
    QTest::newRow("a link to data.db") << "link.log"
                                       << "data.db" << true;
    QTest::newRow("a path through a link and its parent") << "y/../data.db"
                                                          << "data.db" << false;
    QTest::newRow("data.db's journal") << "data.db-journal"
                                       << "data.db-journal" << true;
    QTest::newRow("qc.db's write-ahead log") << "qc.db-wal"
                                             << "qc.db-wal" << false;
    // A hard link has a path that shares nothing with qc.db's, so comparing resolved paths is not
    // enough here; only the file behind both names is the same.
    QTest::newRow("a hard link to qc.db") << "hard.log"
                                          << "qc.db" << true;
}

void OutcomeTest::logFileNamingADatabaseIsRefused()
{
    QFETCH(QString, logPath);
    QFETCH(QString, database);
    QFETCH(bool, present);

    // The folder needs this fixed name because one row reaches profile.db by way of "../work/./".
    Workspace workspace("work");
    if (present)
        SQL_EXEC(workspace.path(database), {"create table kept(x)"});
    if (logPath == "link.log")
        QVERIFY(QFile::link(database, workspace.path(logPath)));
    if (logPath.startsWith("y/")) {
        QVERIFY(QDir().mkdir(workspace.path("sub")));
        // y leads to sub, a folder inside work, so the kernel takes "y/.." to sub's parent, and
        // the log would be work/data.db.
        QVERIFY(QFile::link("sub", workspace.path("y")));
    }
    if (logPath == "hard.log")
        QCOMPARE(::link(QFile::encodeName(workspace.path(database)).constData(),
                        QFile::encodeName(workspace.path(logPath)).constData()),
                 0);
    logPath.replace("ABSOLUTE", workspace.path("."));
    // QDir::System adds what a plain listing leaves out, such as dangling links. Comparing the
    // lists before and after shows that the refused run created neither a log nor a database.
    const QStringList before = QDir(workspace.path(".")).entryList(QDir::AllEntries | QDir::System);
    const QByteArray databaseBefore = workspace.readFile(database);

    // Status 2 is that of a command line the tool refuses, as opposed to 1 for an upgrade that
    // failed.
    QCOMPARE(workspace.run({logPath}), 2);
    QCOMPARE(QDir(workspace.path(".")).entryList(QDir::AllEntries | QDir::System), before);
    QCOMPARE(workspace.readFile(database), databaseBefore);
    QCOMPARE(workspace.errors().count('\n'), 1);
    // For "data.db-journal" the part before the hyphen names the database, which gives
    // "data.db-journal, a file that SQLite keeps beside the database data.db".
    const QString what = database.endsWith(".db") ? "the database " + database
                                                  : database
            + ", a file that SQLite keeps beside the database " + database.section('-', 0, 0);
    QVERIFY2(workspace.errors().startsWith("dbupdate: the log file " + logPath.toUtf8() + " is "
                                           + what.toUtf8() + ";"),
             workspace.errors().constData());
}

// A log named by a path in the root folder goes there, not into the working folder.
void OutcomeTest::logInTheRootFolderIsWrittenThere()
{
    if (geteuid() != 0)
        QSKIP("only root may write the root folder");
    Workspace workspace;
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    // The process id keeps tests that run at the same time from sharing a file in the root folder.
    const QString name = QString("dbupdate-test-%1.log").arg(QCoreApplication::applicationPid());
    // Removes the log from the root folder in a destructor, so it also goes when a check below
    // fails and returns early; the workspace does not cover that folder.
    struct Remove
    {
        QString file;
        ~Remove() { QFile::remove(file); }
    } remove{"/" + name};

    QCOMPARE(workspace.run({"/" + name}), 0);
    // The same name in the working folder would mean that the leading slash was lost when the path
    // was taken apart.
    QVERIFY(!workspace.exists(name));
    QFile log("/" + name);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("\nDebug: dbupdate finished with status 0"));
}

// Where the kernel would follow every link on the log's path, the walk does too.
void OutcomeTest::logThroughAsManyLinksAsTheKernelFollowsIsWritten()
{
    Workspace workspace;
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    QVERIFY(QDir().mkdir(workspace.path("logs")));
    QVERIFY(QFile::link("logs", workspace.path("chain1")));
    // chain1 points to logs and each further link to the one before, so chain40/update.log takes
    // 40 steps to reach logs. That is the most Linux follows in one path.
    for (int i = 2; i <= 40; ++i)
        QVERIFY(
            QFile::link(QString("chain%1").arg(i - 1), workspace.path(QString("chain%1").arg(i))));
    QCOMPARE(workspace.run({"chain40/update.log"}), 0);
    // An empty standard error shows that the log was opened: a log that cannot be opened is
    // announced there.
    QCOMPARE(workspace.errors(), QByteArray());
    QVERIFY(
        workspace.readFile("logs/update.log").contains("\nDebug: dbupdate finished with status 0"));
}

void OutcomeTest::unopenableLogFileIsSaidOnStandardError_data()
{
    QTest::addColumn<QString>("logPath");
    QTest::addColumn<QString>("reason");

    QTest::newRow("a missing folder") << "missing/update.log"
                                      << "No such file or directory";
    QTest::newRow("a link to a file that does not exist")
        << "link.log"
        << "it is a link to a file that does not exist";
    // Opening a FIFO for writing normally waits for a reader. The error expected here is what an
    // open that does not wait gives, so the run must not hang on such a path.
    QTest::newRow("a FIFO that nobody reads") << "fifo.log"
                                              << "No such device or address";
    QTest::newRow("the root folder itself") << "/"
                                            << "Is a directory";
    // The walk follows as many links as the kernel would, and no more.
    QTest::newRow("a link to itself on its path") << "loop/update.log"
                                                  << "Too many levels of symbolic links";
    QTest::newRow("two links that name each other on its path")
        << "ping/update.log"
        << "Too many levels of symbolic links";
    // One link more than in the test above that must succeed, so the two together fix the limit at
    // exactly 40.
    QTest::newRow("a chain of 41 links on its path") << "chain41/update.log"
                                                     << "Too many levels of symbolic links";
}

// The run goes on, and nothing is created where the log was named.
void OutcomeTest::unopenableLogFileIsSaidOnStandardError()
{
    QFETCH(QString, logPath);
    QFETCH(QString, reason);

    Workspace workspace("work");
    // The links have relative targets, which are resolved from the folder they lie in.
    // "../elsewhere" is therefore beside work and does not exist, and ping and pong lead to each
    // other without end.
    QVERIFY(QFile::link("../elsewhere/update.log", workspace.path("link.log")));
    QCOMPARE(mkfifo(QFile::encodeName(workspace.path("fifo.log")).constData(), 0600), 0);
    QVERIFY(QFile::link("loop", workspace.path("loop")));
    QVERIFY(QFile::link("pong", workspace.path("ping")));
    QVERIFY(QFile::link("ping", workspace.path("pong")));
    QVERIFY(QDir().mkdir(workspace.path("logs")));
    QVERIFY(QFile::link("logs", workspace.path("chain1")));
    for (int i = 2; i <= 41; ++i)
        QVERIFY(
            QFile::link(QString("chain%1").arg(i - 1), workspace.path(QString("chain%1").arg(i))));
    QCOMPARE(workspace.run({logPath}), 0);
    // Only the first line is compared, because without a log the run's other messages follow on
    // standard error.
    QCOMPARE(QString::fromLocal8Bit(workspace.errors()).section('\n', 0, 0),
             QString("dbupdate: cannot open the log file %1 (%2); messages go to standard error")
                 .arg(logPath, reason));
    // Opening the dangling link for writing could have created its target; neither the file nor
    // its folder may appear.
    QVERIFY(!QFileInfo::exists(workspace.path("../elsewhere")));
    // Version 2 in data.db shows that the upgrade was carried out in full without a log.
    QCOMPARE(selectRows(workspace.path("data.db"), "select version from version"),
             QStringList{"2"});
}

// A value from a database, quoted in the tool's own lines, cannot start a line of its own nor
// drown one: a text id that reads like an end entry, a terminal's escape, a megabyte.
// The installer learns that the log it will hand to the engineer lacks entries; the run goes on.
void OutcomeTest::logOnAFullDiskIsSaidOnce()
{
    Workspace workspace;
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    // /dev/full can be opened like any file, but writing to it fails with "No space left on
    // device". The fault thus shows only when entries are written, after the log has been
    // accepted.
    QCOMPARE(workspace.run({"/dev/full"}), 0);
    // Every entry of the run meets the same error, yet the whole of standard error must be this
    // one line.
    QCOMPARE(QString::fromLocal8Bit(workspace.errors()),
             QString("dbupdate: an entry could not be written to the log file (No space left on "
                     "device); the log is incomplete\n"));
    QCOMPARE(selectRows(workspace.path("data.db"), "select version from version"),
             QStringList{"2"});
}

// userId is an SQL expression and not a plain value, so that a row can build control characters
// with char(). Each row fills one of the first three columns and leaves the others empty, and
// shown is a piece of the log with the text as it must be quoted.
void OutcomeTest::databaseTextStaysOnItsLine_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("indexName");
    QTest::addColumn<QString>("columnName");
    QTest::addColumn<QString>("shown");

    const QString forgedEnd = "Debug: dbupdate finished with status 0";
    QTest::newRow("a refused row's id with a line break")
        << "'x' || char(10) || '" + forgedEnd + "'" << QString() << QString()
        << "the row with id x\\n" + forgedEnd + " of table user was refused";
    QTest::newRow("a refused row's id with a terminal escape")
        << "char(27) || '[2J'" << QString() << QString()
        << "the row with id \\x1b[2J of table user";
    QTest::newRow("a refused row's id with a right-to-left override")
        << "'x' || char(8238) || 'y'" << QString() << QString()
        << "the row with id x\\u{202E}y of table user";
    // The four numbers are U+2066, U+2069, U+200B and U+FEFF in decimal. The id consists of
    // nothing else, so it would be invisible if it were written as it is.
    QTest::newRow("a refused row's id with isolates, a zero-width space and a byte order mark")
        << "char(8294, 8297, 8203, 65279)" << QString() << QString()
        << "the row with id \\u{2066}\\u{2069}\\u{200B}\\u{FEFF} of table user";
    QTest::newRow("a refused row's id with a character beyond the first plane, shown as it is")
        << "'x' || char(128512)" << QString() << QString()
        << "the row with id x" + QString::fromUcs4(U"\U0001F600") + " of table user";
    // hex() writes two digits a byte, so 500000 zero bytes give a million characters. The log
    // shows the first 61 and an ellipsis.
    QTest::newRow("a refused row's id of a megabyte")
        << "replace(hex(zeroblob(500000)), '0', 'x')" << QString() << QString()
        << "the row with id " + QString(61, 'x') + QChar(0x2026) + " of table user";
    // The limit's other side: 61 characters, or 64 with the "id " in front, are shown in full and
    // without an ellipsis.
    QTest::newRow("a refused row's key of just the longest length shown whole")
        << "'" + QString(61, 'x') + "'" << QString() << QString()
        << "the row with id " + QString(61, 'x') + " of table user";
    QTest::newRow("an index name with line breaks and a line separator in a damaged index")
        << QString() << "i" + QString(QChar::LineSeparator) + "\n" + forgedEnd + "\r\n"
        << QString() << "missing from index i\\x2028\\nDebug: dbupdate finished";
    QTest::newRow("a column name with a line break that the new table lacks")
        << QString() << QString() << "note\n" + forgedEnd << "no column named note\\nDebug";
}

void OutcomeTest::databaseTextStaysOnItsLine()
{
    QFETCH(QString, columnName);
    QFETCH(QString, userId);
    QFETCH(QString, indexName);
    QFETCH(QString, shown);

    Workspace workspace;
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    const QString profile = workspace.path("profile.db");
    // The table is built anew with an id that has neither type nor key, so it accepts text.
    // Copying such a row into the upgraded table is then refused, and the message has to quote the
    // id.
    if (!userId.isEmpty())
        SQL_EXEC(profile,
                 {"create table anyId(id, name text, password text, level integer)",
                  "insert into anyId select * from user", "drop table user",
                  "alter table anyId rename to user",
                  "insert into user values(" + userId + ", 'someone', 'x', 1)"});
    if (!columnName.isEmpty())
        SQL_EXEC(profile, {"alter table user add column \"" + columnName + "\""});
    // Damages an index so that the check's finding quotes its name. The index on user and one on a
    // decoy table swap their root pages: the first then holds the decoy's single entry, and the
    // rows of user are missing from it.
    if (!indexName.isEmpty()) {
        const QString quoted = '"' + indexName + '"';
        SQL_EXEC(profile,
                 {"create index " + quoted + " on user(name)", "create table decoy(name text)",
                  "create index decoy_name on decoy(name)", "insert into decoy values('nobody')"});
        // The comparison in "order by" is 0 for the index under test and 1 for decoy_name, so
        // roots[0] belongs to the former and roots[1] to the latter.
        const QStringList roots
            = selectRows(profile,
                         "select rootpage from sqlite_master where name in ('decoy_name', '"
                             + indexName + "') order by name = 'decoy_name'");
        QCOMPARE(roots.size(), 2);
        SQL_EXEC(
            profile,
            {"pragma writable_schema = on",
             "update sqlite_master set rootpage = " + roots[1] + " where name = '" + indexName
                 + "'",
             "update sqlite_master set rootpage = " + roots[0] + " where name = 'decoy_name'"});
    }

    // The check comes before the real run, so both meet the same databases. Both end with status 1
    // and must quote the text alike, each in its own log.
    QCOMPARE(workspace.run({"--check", "check.log"}), 1);
    // A line a database, and the folder's where the check measured a database's space.
    QCOMPARE(workspace.output().count('\n') - workspace.output().count("\nfolder  "), 3);
    QCOMPARE(workspace.run({"update.log"}), 1);
    QCOMPARE(workspace.errors().count('\n'), 1);
    for (const QString &log : {"check.log", "update.log"}) {
        const QString text = QString::fromUtf8(workspace.readFile(log));
        // The forged text reads just like an end entry, so a value that broke its line would give
        // a second match here.
        QCOMPARE(text.count(QRegularExpression("^Debug: dbupdate finished",
                                               QRegularExpression::MultilineOption)),
                 1);
        QVERIFY2(text.contains(shown), qPrintable(text));
        // A limit of 1000 characters a line is far below the megabyte of the longest id. Escape
        // characters, carriage returns and line separators may not appear in their raw form on any
        // line.
        for (const QString &line : text.split('\n'))
            QVERIFY2(line.size() < 1000 && !line.contains(QChar(27)) && !line.contains('\r')
                         && !line.contains(QChar::LineSeparator),
                     qPrintable(line.left(200)));
    }
}

// The installer's own arguments are quoted as a database's text is: a translation or log name
// cannot forge a log entry or a line of standard error, nor hide what it says.
void OutcomeTest::installerArgumentsStayOnTheirLine_data()
{
    // The second column tells where the quoted text is looked for: in the log, or on standard
    // error where the log itself cannot be opened.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("inTheLog");
    QTest::addColumn<QString>("shown");

    const QString forgedEnd = "Debug: dbupdate finished with status 0";
    QTest::newRow("a translation name with a line break")
        << QStringList{"update.log", "x\n" + forgedEnd} << true
        << "Warning: translation x\\n" + forgedEnd + " not found in .";
    QTest::newRow("a translation name with a right-to-left override")
        << QStringList{"update.log", "x" + QString(QChar(0x202E)) + "y"} << true
        << "Warning: translation x\\u{202E}y not found in .";
    QTest::newRow("a log name with a line break, in a folder that does not exist")
        << QStringList{"missing/x\n" + forgedEnd} << false
        << "dbupdate: cannot open the log file missing/x\\n" + forgedEnd
            + " (No such file or directory); messages go to standard error\n";
}

void OutcomeTest::installerArgumentsStayOnTheirLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, inTheLog);
    QFETCH(QString, shown);

    Workspace workspace;
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    QCOMPARE(workspace.run(arguments), 0);
    const QString text = QString::fromUtf8(inTheLog ? workspace.log() : workspace.errors());
    QVERIFY2(text.contains(shown), qPrintable(text));
    // "Debug: " is optional in the pattern so that it fits both places. The real end of the run
    // gives the one match, and an argument that started a line of its own would give a second.
    QCOMPARE(text.count(QRegularExpression("^(Debug: )?dbupdate finished",
                                           QRegularExpression::MultilineOption)),
             1);
}

// A summary is expected where the messages reach a person: on a terminal, or where there is no log
// to read instead. With a log and no terminal the row leaves it empty.
void OutcomeTest::summaryEndsTheRunWhereAPersonReadsIt_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QStringList>("arguments");
    // Standard error's last line; empty where it has no summary.
    QTest::addColumn<QString>("summary");

    const QString upgraded
        = "dbupdate: profile.db upgraded; data.db upgraded; qc.db opened; nothing more to do";
    const QString refused
        = "dbupdate: profile.db not upgraded: the row with id 12 of table user was refused; "
          "data.db not opened; qc.db not opened; the names of the users with id 1 and id 12 "
          "differ only in letter case: rename one, then run dbupdate again";
    // This row and the next expect the same words, so a success reads alike through a pipe without
    // a log and on a terminal with one.
    QTest::newRow("a success, without a log") << "samples" << false << QStringList() << upgraded;
    QTest::newRow("a success on a terminal, with a log")
        << "samples" << true << QStringList{"update.log"} << upgraded;
    QTest::newRow("a failure, without a log") << "refused" << false << QStringList() << refused;
    QTest::newRow("a failure on a terminal, with a log")
        << "refused" << true << QStringList{"update.log"} << refused;
    QTest::newRow("a check on a terminal")
        << "samples" << true << QStringList{"--check", "check.log"}
        << "dbupdate: profile.db would be upgraded; data.db would be upgraded; qc.db opens; a "
           "run would succeed";
    QTest::newRow("a stop, without a log")
        << "stop" << false << QStringList()
        << "dbupdate: profile.db not upgraded: the run was stopped by SIGTERM; data.db not "
           "opened; qc.db not opened; run dbupdate again to finish the upgrade";
    QTest::newRow("a stopped check, without a log")
        << "stop" << false << QStringList{"--check"}
        << "dbupdate: profile.db not checked to the end: the check was stopped before it "
           "finished; data.db not opened; qc.db not opened; the run was stopped by SIGTERM; run it "
           "again";
    // Before any database's turn: none has a next step of its own.
    QTest::newRow("a stop by SIGHUP before the first database")
        << "stop at the start" << true << QStringList{"update.log"}
        << "dbupdate: profile.db not opened; data.db not opened; qc.db not opened; the run was "
           "stopped by SIGHUP; run dbupdate again to finish the upgrade";
    // An installer's pipe beside a log: the log tells it all.
    QTest::newRow("a log, and no terminal")
        << "refused" << false << QStringList{"update.log"} << QString();
}

// The lines a terminal shows of what was written to it: a carriage return goes back to the start
// of the line, and an erase there clears what the line held, such as a progress line.
static QStringList shownLines(const QByteArray &written)
{
    QStringList lines;
    // trimmed() takes off the last line break, so the list ends with the last line that was
    // written and not with an empty one.
    for (const QString &line : QString::fromLocal8Bit(written).trimmed().split('\n')) {
        QString shown;
        // "50%\r\033[Kdone" shows "done": the second piece starts with the erase, three characters
        // that are cut off, and replaces all. Without the erase, "abcdef\rxy" shows "xycdef",
        // since a shorter piece covers only the start of the line.
        for (const QString &piece : line.split('\r'))
            shown = piece.startsWith("\033[K") ? piece.mid(3) : piece + shown.mid(piece.size());
        lines << shown;
    }
    return lines;
}

// A person who started the run, or reads its messages, learns at the end what became of each
// database and what to do next.
void OutcomeTest::summaryEndsTheRunWhereAPersonReadsIt()
{
    QFETCH(QString, situation);
    QFETCH(bool, terminal);
    QFETCH(QStringList, arguments);
    QFETCH(QString, summary);

    Workspace workspace;
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    if (situation == "refused")
        SQL_EXEC(workspace.path("profile.db"), {"insert into user values(12, 'ADMIN', 'x', 1)"});
    QByteArray shown;
    if (situation == "stop") {
        // Far more than a second of steps: the upgrade copies every user.
        SQL_EXEC(workspace.path("profile.db"),
                 {"with recursive n(i) as (select 1 union all select i + 1 from n where i < "
                  "400000) insert into user select 100 + i, 'user ' || i, hex(randomblob(60)), 1 "
                  "from n"});
        // The process is driven here and not through workspace.run(), because the signal has to be
        // sent while it is still running.
        QProcess process;
        process.setWorkingDirectory(workspace.path("."));
        process.start(DBUPDATE_PATH, arguments);
        // Each try adds what has arrived since the last one and searches all of it, so the text is
        // found even if it comes in two parts, and nothing is lost for the comparison at the end.
        QTRY_VERIFY_WITH_TIMEOUT((shown += process.readAllStandardError())
                                     .contains(arguments.contains("--check")
                                                   ? "profile.db: check begins"
                                                   : "profile.db: upgrade begins"),
                                 60000);
        // Lets the run get into the copying of the 400000 users. A signal sent right at the begin
        // entry could arrive before the first step.
        QTest::qWait(100);
        kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(10000));
        // Standard error is read once more after the end, because the summary is the last thing
        // written.
        shown += process.readAllStandardError();
    } else if (situation == "stop at the start") {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LD_PRELOAD", FAULTINJECT_PATH);
        // The preloaded library gets the text of an entry and the signal that is to follow it. The
        // gap between the start entry and the first database is too short to be hit by a signal
        // timed from outside.
        environment.insert("DBUPDATE_FAULT_SIGNAL_AFTER", "dbupdate 2.0 started");
        environment.insert("DBUPDATE_FAULT_SIGNAL", QString::number(SIGHUP));
        workspace.setEnvironment(environment);
        workspace.run(onATerminal("exec " DBUPDATE_PATH " update.log"), "script");
        shown = workspace.output().replace("\r\n", "\n");
    } else if (terminal) {
        const QString command = (QStringList(DBUPDATE_PATH) + arguments).join(QChar(0x20));
        workspace.run(onATerminal(command), "script");
        // A terminal turns each line end into "\r\n". Undoing that first leaves in the text only
        // those carriage returns that the tool wrote itself, for shownLines() to work through.
        shown = workspace.output().replace("\r\n", "\n");
    } else {
        workspace.run(arguments);
        shown = workspace.errors();
    }
    const QStringList lines = shownLines(shown);
    // The failure's own entry names the program there, with a log or without one.
    if (situation == "refused")
        QVERIFY2(lines.filter(QRegularExpression("^dbupdate: profile\\.db: not upgraded ")).size()
                     == 1,
                 shown.constData());
    if (summary.isEmpty())
        QVERIFY2(!shown.contains("not opened,"), shown.constData());
    else
        QCOMPARE(lines.last(), summary);
}

// The rows with the cause "usage" are command lines that are refused with status 2. In the others
// the run began, and the cause is empty whatever became of its log. logComplete is null where no
// log was used, true where it holds every entry, and false where it could not be opened or
// written.
void OutcomeTest::jsonDocumentComesWithEveryEnd_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("mode");
    // The document's cause of a run that did not begin; empty where it began.
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QJsonArray>("translations");
    QTest::addColumn<QJsonValue>("logComplete");

    const QJsonArray none;
    QTest::newRow("an unknown option")
        << QStringList{"--json", "--bogus", "update.log"} << 2 << "run"
        << "usage" << none << QJsonValue();
    QTest::newRow("an unknown option with a line break and an escape sequence")
        << QStringList{"--json", "--x\nCritical: forged\033[31m", "update.log"} << 2 << "run"
        << "usage" << none << QJsonValue();
    // The parser refused the command line, but the document still tells the mode it asked for.
    QTest::newRow("an unknown option beside -c")
        << QStringList{"--json", "-c", "--bogus"} << 2 << "check"
        << "usage" << none << QJsonValue();
    QTest::newRow("an unknown option beside -s")
        << QStringList{"--json", "-s", "--bogus"} << 2 << "status"
        << "usage" << none << QJsonValue();
    // Two modes contradict each other, so the command line is refused; the document names the mode
    // "status" here.
    QTest::newRow("--check and --status together")
        << QStringList{"--json", "--check", "--status"} << 2 << "status"
        << "usage" << none << QJsonValue();
    QTest::newRow("a lock wait that is no whole number of seconds")
        << QStringList{"--json", "--wait", "1.5", "update.log"} << 2 << "run"
        << "usage" << none << QJsonValue();
    QTest::newRow("a negative lock wait")
        << QStringList{"--json", "--wait=-1", "update.log"} << 2 << "run"
        << "usage" << none << QJsonValue();
    QTest::newRow("a log file that is a database") << QStringList{"--json", "data.db"} << 2 << "run"
                                                   << "usage" << none << QJsonValue();
    // A translation that loaded has its file's path, and one that was not found has null there.
    // FOLDER is replaced by the canonical path of the scratch folder.
    QTest::newRow("a run with a translation loaded and one not found")
        << QStringList{"--json", "update.log", "english", "dbupdate_fr"} << 0 << "run" << QString()
        << QJsonArray{QJsonObject{{"name", "english"}, {"file", "FOLDER/english.qm"}},
                      QJsonObject{{"name", "dbupdate_fr"}, {"file", QJsonValue()}}}
        << QJsonValue(true);
    // Escaped as the log quotes it: a line separator would end the document's line for a reader
    // that splits on Unicode's line ends.
    QTest::newRow("a run with a translation not found whose name holds a line separator")
        << QStringList{"--json", "update.log", QString::fromUtf8("fr\u2028x")} << 0 << "run"
        << QString() << QJsonArray{QJsonObject{{"name", "fr\\x2028x"}, {"file", QJsonValue()}}}
        << QJsonValue(true);
    QTest::newRow("a run whose log is on a full disk")
        << QStringList{"--json", "/dev/full"} << 0 << "run" << QString() << none
        << QJsonValue(false);
    QTest::newRow("a run without a log")
        << QStringList{"--json"} << 0 << "run" << QString() << none << QJsonValue();
    // Unlike a run without a log, this one asked for a log and did not get it, so the value is
    // false and not null.
    QTest::newRow("a check whose log cannot be opened")
        << QStringList{"--check", "--json", "missing/update.log"} << 0 << "check" << QString()
        << none << QJsonValue(false);
    QTest::newRow("a status report with a log")
        << QStringList{"--status", "--json", "update.log"} << 0 << "status" << QString() << none
        << QJsonValue(true);
}

// A script that asked for the document gets it however the run ends, with the tool's version,
// the translations and whether the log it would hand on holds every entry.
void OutcomeTest::jsonDocumentComesWithEveryEnd()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, mode);
    QFETCH(QString, cause);
    QFETCH(QJsonArray, translations);
    QFETCH(QJsonValue, logComplete);

    Workspace workspace;
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    QVERIFY(QFile::copy(ENGLISH_TRANSLATION, workspace.path("english.qm")));
    // Taken after english.qm is in place, so that at the end the folder has to be exactly as the
    // refused run found it.
    const QMap<QString, QByteArray> before = folderContents(workspace.path("."));
    QCOMPARE(workspace.run(arguments), status);

    // The document is one line with one line break at its end, so a script can read it as a line.
    // A raw line break inside a name would raise the count.
    QCOMPARE(workspace.output().count('\n'), 1);
    const QJsonObject report = QJsonDocument::fromJson(workspace.output()).object();
    QCOMPARE(report.value("mode").toString(), mode);
    QCOMPARE(report.value("version").toString(), QString("2.0"));
    QCOMPARE(report.value("exitStatus").toInt(-1), status);
    QCOMPARE(report.value("logComplete"), logComplete);
    const QString folder = QFileInfo(workspace.path(".")).canonicalFilePath();
    // The arrays are compared as text, so that FOLDER can be replaced in one step. This works
    // because QJsonObject keeps its keys sorted, and equal arrays therefore give equal text.
    QCOMPARE(QJsonDocument(report.value("translations").toArray()).toJson(),
             QJsonDocument(translations).toJson().replace("FOLDER", folder.toUtf8()));
    // A run that began tells about all three databases and has no cause of its own. What follows
    // applies only to the command lines that were refused.
    if (cause.isEmpty()) {
        QVERIFY(report.value("cause").isNull());
        QCOMPARE(report.value("databases").toArray().size(), 3);
        return;
    }
    // One line on standard error, in the document's words, that moves no cursor; and nothing was
    // touched.
    QCOMPARE(report.value("cause").toString(), cause);
    // The line on standard error and the document's causeText are the same words. For the option
    // with a line break and an escape sequence this means that both have them quoted.
    QCOMPARE("dbupdate: " + report.value("causeText").toString() + "\n",
             QString::fromLocal8Bit(workspace.errors()));
    QCOMPARE(workspace.errors().count('\n'), 1);
    QVERIFY2(!workspace.errors().contains('\033'), workspace.errors().constData());
    QCOMPARE(report.value("databases").toArray(), QJsonArray());
    // The refused run has neither changed a database nor created a log, not even in the rows that
    // name update.log.
    QCOMPARE(folderContents(workspace.path(".")), before);
}

// The rows cover what the tool writes to standard output as its result: the document of each mode,
// and the lines of a check and of a status report.
void OutcomeTest::reportThatStandardOutputRefusesFailsTheRun_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("a run's document") << QStringList{"--json", "update.log"};
    QTest::newRow("a check's lines") << QStringList{"--check", "update.log"};
    QTest::newRow("a check's document") << QStringList{"--check", "--json", "update.log"};
    QTest::newRow("a status report's lines") << QStringList{"--status", "update.log"};
    QTest::newRow("a status report's document") << QStringList{"--status", "--json", "update.log"};
}

// A script that reads a report it never got must not take the run for a success; the log says
// the status the process ends with, and why.
void OutcomeTest::reportThatStandardOutputRefusesFailsTheRun()
{
    QFETCH(QStringList, arguments);

    Workspace workspace;
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    // The shell takes the tool's path as $0 and the rest as "$@", so it starts the tool with the
    // row's arguments and with standard output on /dev/full. With exec the tool takes the shell's
    // place, and the status compared here is its own.
    QCOMPARE(
        workspace.run(QStringList{"-c", "exec \"$0\" \"$@\" >/dev/full", DBUPDATE_PATH} + arguments,
                      "sh"),
        1);
    QCOMPARE(QString::fromLocal8Bit(workspace.errors()),
             QString("dbupdate: cannot write to standard output: No space left on device\n"));
    // The end entry has to be the log's last line and must already know that the report was
    // refused. So the report has to be written out before that entry is made, or the log would say
    // status 0 for a process that ends with 1.
    QVERIFY2(QRegularExpression("\nDebug: dbupdate finished with status 1 in [0-9.]+ s; standard "
                                "output did not take the report: No space left on device\n$")
                 .match(QString::fromUtf8(workspace.log()))
                 .hasMatch(),
             workspace.log().constData());
}

QTEST_GUILESS_MAIN(OutcomeTest)
#include "tst_outcome.moc"
