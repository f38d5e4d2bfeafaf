/*
 * Runs the program's status report over databases in many states and checks its text, its JSON,
 * its exit status and that it changes nothing in the folder. Each data row names a situation,
 * which the main test turns into real files: journals and logs of killed writers, damaged copies
 * of them, links, FIFOs and locks held by another process. The lines expected as text also serve
 * as the source for the expected JSON fields, so their layout matters. A second test swaps a side
 * file for a FIFO while the program is held just before opening it, and checks that the program
 * still ends.
 */
#include "testsupport.h"

#include <csignal>
#include <memory>
#include <sys/stat.h>

class StatusTest : public QObject
{
    Q_OBJECT

private slots:
    void statusReadsEachVersionAndTouchesNothing_data();
    void statusReadsEachVersionAndTouchesNothing();
    void sideFileSwappedForAFifoBeforeItsOpenKeepsNothingWaiting_data();
    void sideFileSwappedForAFifoBeforeItsOpenKeepsNothingWaiting();
};

// Whether the journal begins with its header: SQLite writes it once the journal is synced, before
// it writes any page of the database itself.
static bool headerWritten(const QString &journal)
{
    // More than 512 bytes means that something follows the journal's first sector, and a first
    // byte other than zero that the header has been filled in. The same test serves for a
    // write-ahead log, whose header does not begin with zero either. A file not there yet gives
    // false, so the caller can poll.
    QFile file(journal);
    return file.open(QIODevice::ReadOnly) && file.size() > 512 && file.read(1) != QByteArray(1, 0);
}

// The sqlite3 shell is killed in the middle of a transaction, once it has written some of it to
// the database: the transaction's journal stays behind, for the next reader to play back.
static void killInTheMiddleOfATransaction(const QString &database, const QString &journal,
                                          const QByteArray &statements)
{
    QProcess shell;
    shell.start("sqlite3", {database});
    QVERIFY(shell.waitForStarted());
    // The shell's input stays open after the statements. Closing it would let the shell exit in
    // good order, rolling back its transaction or folding the log into the database, and nothing
    // would be left to find. The last statement needs its newline, or the shell would go on
    // waiting for the rest of the line.
    shell.write(statements);
    QTRY_VERIFY_WITH_TIMEOUT(headerWritten(journal), 10000);
    // SIGKILL cannot be caught, so SQLite gets no chance to tidy up. The process id has to be
    // taken while the shell still runs.
    kill(pid_t(shell.processId()), SIGKILL);
    QVERIFY(shell.waitForFinished());
}

void StatusTest::statusReadsEachVersionAndTouchesNothing_data()
{
    // Each line has two or three fields parted by two spaces: file, state and, where there is one,
    // a remark. The test splits the lines at those double spaces, so no field may hold one itself.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("status");

    QTest::newRow("the samples at version 0")
        << "samples"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version 1"} << 0;
    QTest::newRow("upgraded, qc.db missing")
        << "upgraded" << QStringList{"profile.db  version 2", "data.db  version 2", "qc.db  absent"}
        << 0;
    // An unknown version comes with its reason and what to do, as a run's outcome gives them.
    QTest::newRow("data.db no database")
        << "garbage"
        << QStringList{"profile.db  version 0",
                       "data.db  version unknown  it is not a database; restore data.db from a "
                       "backup or repair it before the upgrade",
                       "qc.db  version 1"}
        << 1;
    // As in a run, where it has no upgrade steps and fails nothing.
    QTest::newRow("qc.db no database")
        << "qc garbage"
        << QStringList{"profile.db  version 0", "data.db  version 0",
                       "qc.db  version unknown  it is not a database; restore qc.db from a backup "
                       "or repair it: it has no upgrade steps, but the analyser software will not "
                       "read it either"}
        << 0;
    QTest::newRow("an empty version table, as a run reads it")
        << "no version row"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version 1"} << 0;
    QTest::newRow("data.db a folder")
        << "folder"
        << QStringList{"profile.db  version 0",
                       "data.db  version unknown  it is a folder, not a file; put the database "
                       "file in the place of data.db, or remove it so that a run creates it, then "
                       "run dbupdate again",
                       "qc.db  version 1"}
        << 1;
    // The version is read, and what the next run would refuse beside it is named.
    QTest::newRow("profile.db's journal a FIFO")
        << "fifo journal"
        << QStringList{"profile.db  version 0  profile.db-journal is a FIFO, not a file; remove "
                       "profile.db-journal, which SQLite keeps beside the database, then run "
                       "dbupdate again",
                       "data.db  version 0", "qc.db  version 1"}
        << 0;
    // Characters that a URI gives a meaning of their own.
    QTest::newRow("a folder whose name holds %, ? and #")
        << "odd folder"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version 1"} << 0;
    // A reader that took SQLite's lock would wait for the writer, and then fail.
    QTest::newRow("data.db held by another program's exclusive lock")
        << "locked"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version 1"} << 0;
    // The two leading spaces are the separator before the third field. The test repeats this text
    // to work out the JSON field "interrupted", so both must be changed together.
    const QString interrupted = "  a run was interrupted; the next run restores it first";
    QTest::newRow("profile.db's journal left by a killed writer")
        << "killed"
        << QStringList{"profile.db  version 0" + interrupted, "data.db  version 0",
                       "qc.db  version 1"}
        << 0;
    QTest::newRow("data.db's write-ahead log left by a killed writer")
        << "killed in wal mode"
        << QStringList{"profile.db  version 0", "data.db  version 0" + interrupted,
                       "qc.db  version 1"}
        << 0;
    // A journal that SQLite keeps after each commit begins with zeroes: nothing to play back.
    QTest::newRow("data.db's write-ahead log of a killed writer, with pages of the largest size")
        << "killed in wal mode, large pages"
        << QStringList{"profile.db  version 0", "data.db  version 0" + interrupted,
                       "qc.db  version 1"}
        << 0;
    QTest::newRow("data.db's journal kept after a commit")
        << "persisted"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version 1"} << 0;
    // The journal of a transaction under way is no run's that was cut short.
    QTest::newRow("data.db's journal of another program's transaction under way")
        << "writing"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version 1"} << 0;
    // SQLite plays back only a journal that begins with its header and counts its pages, and only
    // the frames of a log that its checksums and salts take.
    QTest::newRow("profile.db's journal a text, without the journal's header")
        << "journal text"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version 1"} << 0;
    QTest::newRow("profile.db's journal of a single byte that is no zero")
        << "journal byte"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version 1"} << 0;
    QTest::newRow("profile.db's journal with the header's magic but no page counted")
        << "journal no pages"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version 1"} << 0;
    QTest::newRow("data.db's write-ahead log of 4,096 zeros")
        << "wal zeros"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version 1"} << 0;
    QTest::newRow("data.db's write-ahead log of a killed writer cut to its header and a byte")
        << "wal header only"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version 1"} << 0;
    QTest::newRow(
        "data.db's write-ahead log of a killed writer with a byte of its first page changed")
        << "wal page changed"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version 1"} << 0;
    QTest::newRow("data.db's write-ahead log of a killed writer with its salt changed")
        << "wal salt changed"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version 1"} << 0;
    QTest::newRow("data.db's write-ahead log of a killed writer, its header's checksum changed")
        << "wal header changed"
        << QStringList{"profile.db  version 0", "data.db  version 0", "qc.db  version 1"} << 0;
    // SQLite follows no link for a file beside a database, and the next run refuses it.
    const QString link = " is a link that SQLite does not follow; remove it before the next run";
    // The version is still read and the exit status stays 0. The remark on the link takes the
    // place of the one on an interrupted run, although the file behind the link is a killed
    // writer's.
    QTest::newRow("profile.db's journal a link to the journal of a killed writer")
        << "journal link"
        << QStringList{"profile.db  version 0  profile.db-journal" + link, "data.db  version 0",
                       "qc.db  version 1"}
        << 0;
    QTest::newRow("data.db's write-ahead log a link to the log of a killed writer")
        << "wal link"
        << QStringList{"profile.db  version 0", "data.db  version 0  data.db-wal" + link,
                       "qc.db  version 1"}
        << 0;
}

static bool writeFile(const QString &file, const QByteArray &bytes)
{
    QFile out(file);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
}

// The file with one byte changed.
static bool changeByte(const QString &file, qint64 offset)
{
    QFile changed(file);
    // Reading the byte moves the position on by one, hence the second seek before writing. The
    // exclusive or with a value other than zero always gives a different byte: 0x00 becomes 0x5a,
    // and 0x5a becomes 0x00.
    char byte = 0;
    return changed.open(QIODevice::ReadWrite) && changed.seek(offset) && changed.getChar(&byte)
        && changed.seek(offset) && changed.putChar(char(byte ^ 0x5a));
}

// The side file moved aside, and a link to it put in its place.
static bool replaceByLink(const QString &file)
{
    // The rename comes first because QFile::link does not replace an existing file.
    return QFile::rename(file, file + ".elsewhere") && QFile::link(file + ".elsewhere", file);
}

// Works in a fixed order: build the situation, record the folder, start a writer if the row needs
// one, run the report as text and as JSON, end the writer, and compare the folder again. Anything
// that changes files on purpose has to come before the recording, or it would look like the
// report's doing.
void StatusTest::statusReadsEachVersionAndTouchesNothing()
{
    QFETCH(QString, situation);
    QFETCH(QStringList, lines);
    QFETCH(int, status);
    const QString interrupted = "  a run was interrupted; the next run restores it first";

    Workspace workspace(situation == "odd folder" ? "lab 100% ?x=1#2" : QString());
    // The helper returns the text of an error, so an empty string means that the samples were
    // loaded.
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    if (situation == "upgraded") {
        QCOMPARE(workspace.run(), 0);
        QVERIFY(QFile::remove(workspace.path("qc.db")));
        QVERIFY(QFile::remove(workspace.path("update.log")));
    }
    // Two situations end in this word: "garbage" spoils data.db and "qc garbage" spoils qc.db. The
    // 4096 bytes replace the whole database.
    if (situation.endsWith("garbage")) {
        QFile garbage(workspace.path(situation == "garbage" ? "data.db" : "qc.db"));
        QVERIFY(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
        garbage.write(QByteArray(4096, 'x'));
    }
    // The table is created without a row. The version expected for it is 0, the same as for the
    // untouched sample.
    if (situation == "no version row")
        SQL_EXEC(workspace.path("profile.db"), {"create table version(version integer)"});
    if (situation == "folder") {
        QVERIFY(QFile::remove(workspace.path("data.db")));
        QVERIFY(QDir().mkdir(workspace.path("data.db")));
    }
    if (situation == "fifo journal")
        QCOMPARE(mkfifo(QFile::encodeName(workspace.path("profile.db-journal")).constData(), 0644),
                 0);
    if (situation == "killed")
        killInTheMiddleOfATransaction(workspace.path("profile.db"),
                                      workspace.path("profile.db-journal"),
                                      "pragma cache_size = 2;\nbegin;\ndelete from profile;\n"
                                      "delete from reagent;\n");
    // The page size has to be set and applied by vacuum before the switch to wal mode, because
    // SQLite does not change it in that mode. This situation also begins with "killed in wal
    // mode", but the next condition compares the whole name, so only one writer is started.
    if (situation == "killed in wal mode, large pages")
        killInTheMiddleOfATransaction(workspace.path("data.db"), workspace.path("data.db-wal"),
                                      "pragma page_size = 65536;\nvacuum;\n"
                                      "pragma journal_mode = wal;\ndelete from patient;\n");
    // Every situation beginning with "wal " except "wal zeros" needs a real log first, which the
    // steps below then cut, alter or replace by a link. The deletion commits by itself; its frames
    // stay in the log because the killed shell never folds them into the database.
    if (situation == "killed in wal mode"
        || (situation.startsWith("wal ") && situation != "wal zeros"))
        killInTheMiddleOfATransaction(workspace.path("data.db"), workspace.path("data.db-wal"),
                                      "pragma journal_mode = wal;\ndelete from patient;\n");
    const QString journal = workspace.path("profile.db-journal");
    const QString log = workspace.path("data.db-wal");
    // Forty copies of a 33-byte line make 1320 bytes, so neither the length nor the first byte
    // gives this file away; only the missing header does.
    if (situation == "journal text")
        QVERIFY(writeFile(journal, QByteArray("a text where a journal should be\n").repeated(40)));
    if (situation == "journal byte")
        QVERIFY(writeFile(journal, QByteArray(1, 1)));
    // The eight bytes and 504 zeros fill one sector of 512 bytes. The page count follows the first
    // eight bytes and is therefore zero, which leaves nothing to play back.
    if (situation == "journal no pages")
        QVERIFY(writeFile(journal,
                          QByteArray("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8) + QByteArray(504, 0)));
    if (situation == "wal zeros")
        QVERIFY(writeFile(log, QByteArray(4096, 0)));
    // A log's header takes 32 bytes, so 33 leave the header whole and a single byte of the first
    // frame.
    if (situation == "wal header only")
        QVERIFY(QFile(log).resize(33));
    // The first frame's page, its salt, and the header's own fields.
    if (situation == "wal page changed")
        QVERIFY(changeByte(log, 32 + 24 + 100));
    // A frame has a header of 24 bytes before its page. The offset above, 32 + 24 + 100 = 156, is
    // thus byte 100 of the first page, and 32 + 8 = 40 is where the frame's copy of the salt
    // begins. SQLite takes a frame only if that copy equals the salt in the log's header.
    if (situation == "wal salt changed")
        QVERIFY(changeByte(log, 32 + 8));
    // Byte 12 is among the first 24 bytes of the header, which its checksum covers. The stored
    // checksum no longer fits, and SQLite then takes no frame of the log.
    if (situation == "wal header changed")
        QVERIFY(changeByte(log, 12));
    if (situation == "journal link") {
        killInTheMiddleOfATransaction(workspace.path("profile.db"), journal,
                                      "pragma cache_size = 2;\nbegin;\ndelete from profile;\n"
                                      "delete from reagent;\n");
        QVERIFY(replaceByLink(journal));
    }
    // The log itself comes from the killed writer above, since this name begins with "wal " too.
    if (situation == "wal link")
        QVERIFY(replaceByLink(log));
    if (situation == "persisted") {
        // In this mode SQLite overwrites the journal's header with zeroes at the commit instead of
        // deleting the file. The deletion is there to make SQLite write a journal at all, and the
        // size check confirms that one was kept.
        SQL_EXEC(workspace.path("data.db"),
                 {"pragma journal_mode = persist", "delete from patient"});
        QVERIFY(QFileInfo(workspace.path("data.db-journal")).size() > 0);
    }
    // Read before the writer takes its lock: closing any descriptor of the file would drop it.
    const QMap<QString, QByteArray> before = folderContents(workspace.path("."));
    // Declared outside the conditions so that the other program keeps its lock through both runs
    // of the report. It stays null in the other situations.
    std::unique_ptr<OtherProgram> writer;
    if (situation == "locked")
        writer = std::make_unique<OtherProgram>(workspace.path("data.db"),
                                                QStringList{"begin exclusive"});
    // The small cache again forces the journal's header out before a commit. The check below then
    // proves that the journal looks just like a killed writer's, yet the row expects no word of an
    // interruption, because its writer is still alive.
    if (situation == "writing") {
        writer = std::make_unique<OtherProgram>(
            workspace.path("data.db"),
            QStringList{"pragma cache_size = 2", "begin immediate", "delete from patient",
                        "delete from result", "delete from department"});
        QVERIFY(headerWritten(workspace.path("data.db-journal")));
    }

    // The whole output is compared, with its final newline, and nothing may appear on the error
    // stream.
    const int exitStatus = workspace.run({"--status"});
    QCOMPARE(exitStatus, status);
    QCOMPARE(QString::fromLocal8Bit(workspace.output()), lines.join('\n') + '\n');
    QCOMPARE(workspace.errors(), QByteArray());

    // The same versions in the JSON document: a number, or null where there is none to read.
    QCOMPARE(workspace.run({"--status", "--json"}), status);
    // Released only after the second run, so that the lock holds for the JSON report too, but
    // before the last comparison: the folder was recorded without the writer's journal, so its
    // transaction must be undone by then.
    writer.reset();
    const QJsonObject report = QJsonDocument::fromJson(workspace.output()).object();
    QCOMPARE(report.value("mode").toString(), QString("status"));
    // The default of -1 makes a missing field fail even where 0 is expected.
    QCOMPARE(report.value("exitStatus").toInt(-1), status);
    const QJsonArray databases = report.value("databases").toArray();
    QCOMPARE(databases.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        // The expected values come from the text line. "data.db  version 0" gives the file
        // "data.db" and the state "version 0"; a state without a digit, "absent" or "version
        // unknown", calls for a null version.
        const QJsonObject database = databases.at(i).toObject();
        const QString state = lines.at(i).section("  ", 1, 1);
        QCOMPARE(database.value("file").toString(), lines.at(i).section("  ", 0, 0));
        QCOMPARE(database.value("existed").toBool(), state != "absent");
        QCOMPARE(database.value("versionBefore").isNull(),
                 !state.contains(QRegularExpression("\\d")));
        if (!database.value("versionBefore").isNull())
            QCOMPARE("version " + QString::number(database.value("versionBefore").toInt()), state);
        // The order of the cases matters. The third database is qc.db, which gives "no-steps" only
        // when it is present and readable, so both other states are asked for first.
        const QString result = state == "absent" ? "absent"
            : state == "version unknown"         ? "unreadable"
            : i == 2                             ? "no-steps"
            : state == "version 2"               ? "current"
                                                 : "would-upgrade";
        QCOMPARE(database.value("result").toString(), result);
        // The reason, as the line gives it.
        if (result == "unreadable" || lines.at(i).contains(", not a file; "))
            QCOMPARE(database.value("causeText").toString() + "; "
                         + database.value("nextStep").toString(),
                     lines.at(i).section("  ", 2));
        // The remark on an interruption has to be the end of the line for the JSON field to be
        // true, so a link to a killed writer's file gives false.
        QCOMPARE(database.value("interrupted").toBool(), lines.at(i).endsWith(interrupted));
    }
    // Compares names and contents with those recorded before the report. A journal played back, a
    // side file removed or a log file written would all show here.
    QCOMPARE(folderContents(workspace.path(".")), before);
}

void StatusTest::sideFileSwappedForAFifoBeforeItsOpenKeepsNothingWaiting_data()
{
    QTest::addColumn<QString>("sideFile");
    QTest::addColumn<QStringList>("arguments");

    // The two rows cover both kinds of side file and both forms of output.
    QTest::newRow("profile.db's journal") << "profile.db-journal" << QStringList{"--status"};
    QTest::newRow("data.db's write-ahead log, in the JSON document")
        << "data.db-wal" << QStringList{"--status", "--json"};
}

// The FIFO takes the side file's place after the report has seen a regular file there, just
// before its open: an open that waited for a writer would wait for good.
void StatusTest::sideFileSwappedForAFifoBeforeItsOpenKeepsNothingWaiting()
{
    QFETCH(QString, sideFile);
    QFETCH(QStringList, arguments);

    Workspace workspace;
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    const QString file = workspace.path(sideFile);
    const QString fifo = workspace.path("fifo");
    // A regular file with bytes other than zero, so that the report finds something there worth
    // opening.
    QVERIFY(writeFile(file, QByteArray(4096, 1)));
    // The FIFO is made under another name in the same folder, so that a single rename can later
    // put it in place.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString paused = workspace.path("paused");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", OPENPAUSE_PATH);
    // Named as the report opens it.
    environment.insert("DBUPDATE_PAUSE_FILE", sideFile);
    environment.insert("DBUPDATE_PAUSE_AFTER", "0");
    environment.insert("DBUPDATE_PAUSE_FLAG", paused);
    QProcess process;
    process.setProcessEnvironment(environment);
    // The program gets no path to the databases; it finds them in its working directory.
    process.setWorkingDirectory(workspace.path("."));
    process.start(DBUPDATE_PATH, arguments);
    // The flag file is the sign that the program has reached the open and is being held there. The
    // swap has to happen between its appearance and its removal, which lets the program go on.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(paused), 10000);
    // The C function replaces an existing file in one step, so the name is never free in between.
    // QFile::rename would refuse, because the target exists.
    QCOMPARE(rename(QFile::encodeName(fifo).constData(), QFile::encodeName(file).constData()), 0);
    QVERIFY(QFile::remove(paused));

    const bool ended = process.waitForFinished(10000);
    // A program still waiting on the FIFO is killed and collected before the check below, since a
    // failed QVERIFY returns at once and would leave it running.
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY(ended);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QByteArray output = process.readAllStandardOutput();
    // One condition serves both rows: the text begins with the first database's line, the JSON
    // document with a brace.
    QVERIFY2(output.startsWith("profile.db  version 0") || output.startsWith("{"),
             output.constData());
    // The FIFO holds no journal or log to play back, so neither form of the report may speak of an
    // interrupted run.
    QVERIFY2(!output.contains("interrupted\":true") && !output.contains("a run was interrupted"),
             output.constData());
}

QTEST_GUILESS_MAIN(StatusTest)
#include "tst_status.moc"
