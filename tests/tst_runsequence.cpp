/*
 * Starts the dbupdate program as a separate process and judges it from outside: by its exit
 * status, the databases and log it leaves behind, and what it writes to its standard streams. Most
 * tests make their own Workspace, put older databases or obstacles in its folder, run the program
 * there and then read the results back. The tests share no state beyond the two constant fixtures
 * below, so a test can be run alone. Where a test has a table of cases, a function with the suffix
 * _data fills it, and the test body runs once for each row.
 */
#include "testsupport.h"

#include <unistd.h>

// Older databases that the upgrade refuses: a column that the new definition lacks.
static const QStringList profileThatFails
    = {"create table user(id integer primary key, name text, password text, badge text)",
       "insert into user values(1, 'admin', 'x', 'b1')"};
static const QStringList dataThatFails
    = {"create table department(id integer primary key, abbr text, name text, floor integer)",
       "insert into department values(1, 'ER', 'Emergency', 2)"};

// Qt Test finds the private slots through the meta-object and pairs a test with its table by name
// alone. Rename a test and its _data slot together, otherwise QFETCH finds no columns. The class
// has no fields: what a test needs lives in its local variables and is gone before the next row.
class RunSequenceTest : public QObject
{
    Q_OBJECT

private slots:
    void exitStatusAndDatabasesTouched_data();
    void exitStatusAndDatabasesTouched();
    void withoutArgumentsNothingIsLogged();
    void logFileIsAppendedTo();
    void unopenableLogFileDoesNotStopTheRun_data();
    void unopenableLogFileDoesNotStopTheRun();
    void existingQcDatabaseIsLeftAsItWas_data();
    void existingQcDatabaseIsLeftAsItWas();
    void unopenableQcDatabaseIsReportedOnly();
    void optionsTouchNothing_data();
    void optionsTouchNothing();
    void answerThatCannotBeWrittenFails_data();
    void answerThatCannotBeWrittenFails();
    void logFileNameMayBeginWithADash_data();
    void logFileNameMayBeginWithADash();
    void failureLineNamesTheStatementsLine_data();
    void failureLineNamesTheStatementsLine();
    void filesCreatedAsRootBelongToTheFolderOwner();
    void closedStandardErrorDoesNotStopTheRun();
    void closedStandardInputDoesNotStopTheRun();
    void closedStandardStreamIsNotTheLog_data();
    void closedStandardStreamIsNotTheLog();
};

// The rows fix the order profile.db, data.db, qc.db and the rule that a refused database ends the
// run. When profile.db fails, data.db is not even created; when data.db fails, qc.db is not.
void RunSequenceTest::exitStatusAndDatabasesTouched_data()
{
    QTest::addColumn<QStringList>("profile");
    QTest::addColumn<QStringList>("data");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("dataCreated");
    QTest::addColumn<bool>("qcCreated");

    QTest::newRow("all three upgraded") << QStringList() << QStringList() << 0 << true << true;
    QTest::newRow("profile fails") << profileThatFails << QStringList() << 1 << false << false;
    // Here data.db exists because the fixture put it there before the run, so dataCreated is true
    // although its upgrade fails.
    QTest::newRow("data fails") << QStringList() << dataThatFails << 1 << true << false;
}

void RunSequenceTest::exitStatusAndDatabasesTouched()
{
    QFETCH(QStringList, profile);
    QFETCH(QStringList, data);
    QFETCH(int, status);
    QFETCH(bool, dataCreated);
    QFETCH(bool, qcCreated);

    Workspace workspace;
    // An empty list leaves the database absent, so that the program has to create it. Running
    // SQL_EXEC regardless could leave a file behind and spoil the check on which databases the run
    // touched.
    if (!profile.isEmpty())
        SQL_EXEC(workspace.path("profile.db"), profile);
    if (!data.isEmpty())
        SQL_EXEC(workspace.path("data.db"), data);
    QCOMPARE(workspace.run(), status);
    QVERIFY(workspace.exists("profile.db"));
    QCOMPARE(workspace.exists("data.db"), dataCreated);
    QCOMPARE(workspace.exists("qc.db"), qcCreated);
    // SQLite writes nothing to a new database file before the first change. Size 0 therefore shows
    // that qc.db was created but received no table, not even one for a version.
    if (qcCreated)
        QCOMPARE(QFileInfo(workspace.path("qc.db")).size(), 0);
    // The refused row's failure line is the last one: nothing ran after it.
    if (status != 0) {
        const QList<QByteArray> entries = workspace.log().split('\n');
        QByteArray lastFailure;
        // The loop keeps overwriting lastFailure, so the last warning wins. With no warning in the
        // log it stays empty and the check below fails.
        for (const QByteArray &entry : entries) {
            if (entry.startsWith("Warning: "))
                lastFailure = entry;
        }
        // Both fixtures have four columns, hence four placeholders in the refused insert. The
        // space after the bracket belongs to the log line and must stay in the expected text.
        QVERIFY2(lastFailure.endsWith("VALUES (?, ?, ?, ?) ] "), workspace.log().constData());
    }
}

void RunSequenceTest::withoutArgumentsNothingIsLogged()
{
    Workspace workspace;
    QCOMPARE(workspace.run({}), 0);
    // The list is compared as a whole, so an additional file such as a log fails the test. QDir
    // sorts by name by default, which is why the expected names stand in alphabetical order.
    QCOMPARE(QDir(workspace.path(".")).entryList(QDir::Files),
             QStringList({"data.db", "profile.db", "qc.db"}));
}

void RunSequenceTest::logFileIsAppendedTo()
{
    Workspace workspace;
    QFile log(workspace.path("update.log"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("earlier run\n");
    // Closing flushes the buffered text, so that it is on disk before the other process appends to
    // the file.
    log.close();

    QCOMPARE(workspace.run(), 0);
    const QByteArray afterFirst = workspace.log();
    QVERIFY(afterFirst.startsWith("earlier run\nDebug: dbupdate 2.0 started "));
    QCOMPARE(workspace.run(), 0);
    const QByteArray afterSecond = workspace.log();
    // The complete first log must be a prefix of the second, which rules out truncating as well as
    // rewriting. That alone would also hold if the second run logged nothing, so the size is
    // compared too.
    QVERIFY(afterSecond.startsWith(afterFirst));
    QVERIFY(afterSecond.size() > afterFirst.size());
}

void RunSequenceTest::unopenableLogFileDoesNotStopTheRun_data()
{
    QTest::addColumn<QString>("logPath");
    QTest::newRow("missing folder") << "missing/update.log";
    QTest::newRow("empty name") << "";
}

void RunSequenceTest::unopenableLogFileDoesNotStopTheRun()
{
    QFETCH(QString, logPath);

    Workspace workspace;
    // Status 0 does not mean that every statement succeeded. On a new data.db the change to the
    // patient table fails, yet the version still reaches 2 and the run counts as successful.
    QCOMPARE(workspace.run({logPath}), 0);
    QCOMPARE(selectRows(workspace.path("data.db"), "select version from version"),
             QStringList{"2"});
    // The program must not create the folder that the log's path lacks. For the row with the empty
    // name this holds trivially.
    QVERIFY(!workspace.exists("missing"));
    // The failure lines go to standard error instead: the new data.db has no patient table.
    QVERIFY2(workspace.errors().contains(
                 ":  no such table: patient Unable to execute statement : [ alter table patient "
                 "add sampleType text ] "),
             workspace.errors().constData());
}

void RunSequenceTest::existingQcDatabaseIsLeftAsItWas_data()
{
    QTest::addColumn<QStringList>("qc");
    QTest::newRow("no version table")
        << QStringList{"create table qcResult(id, value)", "insert into qcResult values(1, 2.5)"};
    QTest::newRow("version 1") << QStringList{"create table version(version integer)",
                                              "insert into version values(1)"};
    QTest::newRow("version above 2")
        << QStringList{"create table version(version integer)", "insert into version values(7)"};
}

void RunSequenceTest::existingQcDatabaseIsLeftAsItWas()
{
    QFETCH(QStringList, qc);

    Workspace workspace;
    SQL_EXEC(workspace.path("qc.db"), qc);
    // The comparison is made on bytes, not on rows. SQLite counts changes in the file header, so a
    // write that ended with the same rows would normally still show up here.
    const QByteArray before = workspace.readFile("qc.db");
    QCOMPARE(workspace.run(), 0);
    QCOMPARE(workspace.readFile("qc.db"), before);
}

void RunSequenceTest::unopenableQcDatabaseIsReportedOnly()
{
    Workspace workspace;
    // A folder under the database's name cannot be opened as a database even by root, whom missing
    // file permissions would not stop.
    QVERIFY(QDir(workspace.path(".")).mkdir("qc.db"));
    // An obstacle in place of qc.db leaves the status at 0, whereas the same obstacle in place of
    // data.db gives 1 in closedStandardStreamIsNotTheLog.
    QCOMPARE(workspace.run(), 0);
    QVERIFY2(workspace.log().contains("\nWarning: qc.db: cannot be opened (it is a folder, not a "
                                      "file)"),
             workspace.log().constData());
    // Nothing runs on a connection that did not open.
    QVERIFY2(!workspace.log().contains("PRAGMA"), workspace.log().constData());
    // An installer that reads standard error, a pipe here, hears of it in one line.
    QVERIFY2(workspace.errors().startsWith("dbupdate: qc.db: cannot be opened (it is a folder, not "
                                           "a file)")
                 && workspace.errors().count('\n') == 1,
             workspace.errors().constData());
}

void RunSequenceTest::optionsTouchNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // What this text is compared with depends on the status: for 0 it must begin standard output,
    // for 2 it must occur somewhere in the single line on standard error.
    QTest::addColumn<QString>("shown");

    QTest::newRow("--help alone") << QStringList{"--help"} << 0 << "Usage: dbupdate";
    QTest::newRow("-h before a log file name")
        << QStringList{"-h", "update.log"} << 0 << "Usage: dbupdate";
    QTest::newRow("--version alone") << QStringList{"--version"} << 0 << "dbupdate 2.0\nQt ";
    QTest::newRow("-v before a log file name")
        << QStringList{"-v", "update.log"} << 0 << "dbupdate 2.0\nQt ";
    QTest::newRow("unknown short option") << QStringList{"-x"} << 2 << "'x'";
    QTest::newRow("unknown long option before a log file name")
        << QStringList{"--frobnicate", "update.log"} << 2 << "'frobnicate'";
    QTest::newRow("a lone dash, which names no log") << QStringList{"-"} << 2 << "'-'";
    QTest::newRow("a check and a status report at once")
        << QStringList{"--check", "--status"} << 2 << "--check and --status exclude each other";
}

// Asking the tool what it is, or giving it an option it does not know, creates no log file and
// no database in the folder it runs in.
void RunSequenceTest::optionsTouchNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, shown);

    Workspace workspace;
    QCOMPARE(workspace.run(arguments), status);
    // AllEntries counts folders as well as files. Without NoDotAndDotDot the entries for the
    // folder itself and its parent would be listed and the result could not be empty.
    QCOMPARE(QDir(workspace.path(".")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
    if (status == 0) {
        QVERIFY2(workspace.output().startsWith(shown.toUtf8()), workspace.output().constData());
        QCOMPARE(workspace.errors(), QByteArray());
        // Each line of an answer must fit into 80 columns. It is decoded before it is measured,
        // because a letter such as é takes two bytes in UTF-8 but counts once in a QString.
        for (const QByteArray &line : workspace.output().split('\n'))
            QVERIFY2(QString::fromUtf8(line).size() <= 80, line.constData());
    } else {
        QCOMPARE(workspace.output(), QByteArray());
        QCOMPARE(workspace.errors().count('\n'), 1);
        QVERIFY2(workspace.errors().contains(shown.toUtf8())
                     && workspace.errors().contains("See dbupdate --help"),
                 workspace.errors().constData());
    }
}

void RunSequenceTest::answerThatCannotBeWrittenFails_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("usage") << "--help";
    QTest::newRow("version") << "--version";
}

// An installer that asks and gets nothing learns so from the status, and standard error says why.
void RunSequenceTest::answerThatCannotBeWrittenFails()
{
    QFETCH(QString, option);

    QProcess process;
    // On Linux this device can be opened, but each write to it fails as if the disk were full.
    // Output that is buffered may meet that failure only when it is flushed, so the program has to
    // notice it there too.
    process.setStandardOutputFile("/dev/full");
    process.start(DBUPDATE_PATH, {option});
    // Gives the program ten seconds. The result must be checked before the exit code is read,
    // which means something only once the process has ended.
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(
        process.readAllStandardError().startsWith("dbupdate: cannot write to standard output: "),
        qPrintable(option));
}

void RunSequenceTest::logFileNameMayBeginWithADash_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("logFile");
    QTest::newRow("a name with one dash") << QStringList{"--", "-odd.log"} << "-odd.log";
    QTest::newRow("only the first -- ends the options") << QStringList{"--", "--"} << "--";
    // The same dash without the leading -- is refused with status 2, as a row of
    // optionsTouchNothing_data shows.
    QTest::newRow("a lone dash after --") << QStringList{"--", "-"} << "-";
}

void RunSequenceTest::logFileNameMayBeginWithADash()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, logFile);

    Workspace workspace;
    QCOMPARE(workspace.run(arguments), 0);
    QVERIFY(workspace.readFile(logFile).startsWith("Debug: dbupdate 2.0 started "));
    QCOMPARE(selectRows(workspace.path("data.db"), "select version from version"),
             QStringList{"2"});
}

// The column source is the name printed in the failure line, sourceFile the file that is opened to
// look up the line number. They differ for the row copy. The texts in sourceLineHolds are matched
// literally, so merely reformatting such a line in the program's sources breaks its row.
void RunSequenceTest::failureLineNamesTheStatementsLine_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("sourceLineHolds");
    QTest::addColumn<QString>("sourceFile");

    // The statement holds real tabs, as the log prints them, while the source line spells them as
    // escapes inside quotes. The backslashes are therefore doubled in the third text.
    QTest::newRow("a kept setting of the refresh")
        << "updateprofile"
        << "insert or abort into profile values('schedule/test/PT',\t\t27)"
        << "\"insert or abort into profile values('schedule/test/PT',\\t\\t27)\""
        << "updateprofile";
    QTest::newRow("a statement of a lookup table rebuild") << "updatedata"
                                                           << "drop table sex_bak"
                                                           << "\"sex\""
                                                           << "updatedata";
    // The source holds only the pattern, so the search is for its placeholders. In the log %1 has
    // become sex and %2 sex_bak.
    QTest::newRow("a framework statement") << "updatebase"
                                           << "alter table sex rename to sex_bak"
                                           << "\"alter table %1 rename to %2\""
                                           << "updatebase";
    QTest::newRow("a step of data.db") << "updatedata"
                                       << "alter table patient add sampleType text"
                                       << "\"alter table patient add sampleType text\""
                                       << "updatedata";
    // The row copy is a table operation of the updater base, whose code has a file of its own.
    QTest::newRow("a row that the copy refused")
        << "updatebase"
        << "INSERT INTO \"user\" (\"id\", \"name\", \"password\", \"level\") VALUES (?, ?, ?, ?)"
        << "Result result = failed(db, sql, __LINE__);"
        << "rowcopy";
}

// The engineer goes from a failure line to the source line it names, which must hold the
// statement: the entry of a rebuilt table for the statements of its rebuild.
void RunSequenceTest::failureLineNamesTheStatementsLine()
{
    QFETCH(QString, source);
    QFETCH(QString, statement);
    QFETCH(QString, sourceLineHolds);
    QFETCH(QString, sourceFile);

    Workspace workspace;
    // The value 40 already stored under this name makes the later insert of 27 collide with the
    // primary key. That gives the first row its failure line without changing the exit status.
    SQL_EXEC(workspace.path("profile.db"),
             {"create table profile(name text primary key, value)",
              "insert into profile values('schedule/test/PT', 40)"});
    // Only the row copy case gets the user table whose two names differ only in case. Its run is
    // expected to end with 1, the others with 0, so the table must not be added for them.
    const bool refusedRow = sourceFile == "rowcopy";
    if (refusedRow)
        SQL_EXEC(workspace.path("profile.db"),
                 {"create table user(id integer primary key, name text, password text, level "
                  "integer)",
                  "insert into user values(1, 'anna', 'x', 0)",
                  "insert into user values(8, 'ANNA', 'x', 0)"});
    QCOMPARE(workspace.run(), refusedRow ? 1 : 0);
    // The statement is escaped because it contains parentheses and question marks. MultilineOption
    // lets the anchors match at each line of the log, and since the dot does not match a newline,
    // the error text skipped in the middle cannot run into the next entry. The first capture is
    // the line number.
    const QRegularExpression failureLine("^Warning: " + source + " \\( (\\d+) \\):  .*? : \\[ "
                                             + QRegularExpression::escape(statement) + " \\] $",
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = failureLine.match(QString::fromUtf8(workspace.log()));
    QVERIFY2(match.hasMatch(), workspace.log().constData());

    // The sources under SOURCE_DIR must be those the tested program was built from; after an edit
    // without a rebuild the numbers may point to shifted lines.
    QFile file(QStringLiteral(SOURCE_DIR "/") + sourceFile + ".cpp");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    const int line = match.captured(1).toInt();
    QVERIFY(line >= 1 && line <= lines.size());
    QVERIFY2(lines[line - 1].contains(sourceLineHolds.toUtf8()), lines[line - 1].constData());
}

// The installer runs as root in the folder of the analyser's user, who then goes on using the
// databases and the log, and may run the upgrade again.
void RunSequenceTest::filesCreatedAsRootBelongToTheFolderOwner()
{
    if (geteuid() != 0)
        QSKIP("only root creates files for another user");
    const uid_t nobody = 65534;
    Workspace workspace;
    // Created before the run and by root, so it is the one database whose owner must not change.
    // The chown that follows affects the folder itself, not what is in it.
    SQL_EXEC(workspace.path("qc.db"), {"create table qcResult(x)"});
    QCOMPARE(::chown(QFile::encodeName(workspace.path(".")).constData(), nobody, nobody), 0);
    QCOMPARE(workspace.run(), 0);
    for (const QString &file : {"profile.db", "data.db", "update.log"}) {
        QCOMPARE(QFileInfo(workspace.path(file)).ownerId(), nobody);
        QCOMPARE(QFileInfo(workspace.path(file)).groupId(), nobody);
    }
    // A file that was there keeps its owner.
    QCOMPARE(QFileInfo(workspace.path("qc.db")).ownerId(), uint(0));

    // The unprivileged user may have no access to the build folder, so the program is copied into
    // the folder that this user now owns.
    const QString program = workspace.path("dbupdate");
    QVERIFY(QFile::copy(DBUPDATE_PATH, program));
    // Sets the version back so that the second run has an upgrade to do. It can reach 2 again only
    // if the other user is able to write to the data.db that root's run created.
    SQL_EXEC(workspace.path("data.db"), {"update version set version = 1"});
    // setpriv switches user and group and then executes the program. The numbers repeat the value
    // of nobody above, and clearing the supplementary groups keeps root's group rights from
    // helping the run.
    QCOMPARE(
        workspace.run({"--reuid=65534", "--regid=65534", "--clear-groups", program, "update.log"},
                      "setpriv"),
        0);
    QCOMPARE(selectRows(workspace.path("data.db"), "select version from version"),
             QStringList{"2"});
    // Two start lines show that the second user could append to the log from root's run.
    QCOMPARE(workspace.log().count("Debug: dbupdate 2.0 started "), 2);
}

// Without a log file the messages go to standard error; when nobody reads it, they are lost and
// the upgrade goes on.
// An installer may start the tool with standard input closed: the log, opened first, then gets
// descriptor 0, which is a descriptor like any other.
void RunSequenceTest::closedStandardInputDoesNotStopTheRun()
{
    Workspace workspace;
    // Perl closes the stream and then replaces itself with the program named in the remaining
    // arguments. A descriptor closed before exec stays closed, so the program really starts
    // without standard input.
    QCOMPARE(workspace.run({"-e", "close STDIN; exec @ARGV or die", DBUPDATE_PATH, "update.log"},
                           "perl"),
             0);
    QCOMPARE(workspace.errors(), QByteArray());
    QVERIFY2(workspace.log().contains("\nDebug: dbupdate finished with status 0 in "),
             workspace.log().constData());
    for (const QString &database : {"profile.db", "data.db"})
        QCOMPARE(selectRows(workspace.path(database), "select version from version"),
                 QStringList{"2"});
    QVERIFY(workspace.exists("qc.db"));
}

void RunSequenceTest::closedStandardErrorDoesNotStopTheRun()
{
    Workspace workspace;
    // Standard error becomes a pipe whose reading end is already closed, so each write to it
    // fails. SIGPIPE is reset to its default first, because an ignored signal would stay ignored
    // across exec and hide a program that dies from it. No log name is passed, so the messages do
    // go to this pipe.
    const int status
        = workspace.run({"-e",
                         "$SIG{PIPE} = 'DEFAULT'; pipe(my $r, my $w) or die; close $r; "
                         "open(STDERR, '>&', $w) or die; exec @ARGV or die",
                         DBUPDATE_PATH},
                        "perl");
    QCOMPARE(status, 0);
    QCOMPARE(selectRows(workspace.path("data.db"), "select version from version"),
             QStringList{"2"});
}

// Started with standard streams closed, the process would give their numbers to the first files
// it opens, the log among them: the lines meant for a closed stream would land in the log.
void RunSequenceTest::closedStandardStreamIsNotTheLog_data()
{
    QTest::addColumn<QString>("closed");
    QTest::addColumn<QStringList>("arguments");
    // Text that belongs to a closed stream. A leading newline ties it to the start of a later log
    // line; the last row has none and so also matches at the very beginning of the log.
    QTest::addColumn<QString>("notInTheLog");

    QTest::newRow("standard input and output closed, the check's lines")
        << "close STDIN; close STDOUT" << QStringList{"--check", "update.log"}
        << "\nprofile.db  version 0";
    QTest::newRow("standard input and output closed, the JSON document")
        << "close STDIN; close STDOUT" << QStringList{"--json", "update.log"} << "{\"databases\"";
    QTest::newRow("standard input and error closed, the lines of a failed database")
        << "close STDIN; close STDERR" << QStringList{"update.log"} << "\ndbupdate: data.db";
    // The walk to the log's folder has let go of the lowest free descriptors by the time the log
    // is opened.
    QTest::newRow("standard error closed, the lines of a failed database, the log in a folder")
        << "close STDERR" << QStringList{"logs/update.log"} << "dbupdate: data.db";
}

void RunSequenceTest::closedStandardStreamIsNotTheLog()
{
    QFETCH(QString, closed);
    QFETCH(QStringList, arguments);
    QFETCH(QString, notInTheLog);

    Workspace workspace;
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    // A folder in data.db's place fails that database.
    QVERIFY(QFile::remove(workspace.path("data.db")));
    // The samples include a data.db, which must be removed first, since a folder cannot take the
    // name of an existing file.
    QVERIFY(QDir(workspace.path(".")).mkdir("data.db"));
    // Only the last row logs into this folder, but it has to exist beforehand: the program does
    // not create a missing log folder.
    QVERIFY(QDir(workspace.path(".")).mkdir("logs"));
    QCOMPARE(
        workspace.run(QStringList{"-e", "close " + closed + "; exec @ARGV or die", DBUPDATE_PATH}
                          + arguments,
                      "perl"),
        1);
    // Relies on each row naming the log as its last argument; a new row has to keep to that.
    const QByteArray log = workspace.readFile(arguments.last());
    // The closing line proves that the log was written to the end. Without this check, an empty
    // log would pass the next one.
    QVERIFY2(log.contains("\nDebug: dbupdate finished with status 1 in "), log.constData());
    QVERIFY2(!log.contains(notInTheLog.toUtf8()), log.constData());
}

// Generates a main function with a QCoreApplication, so no display is needed. The include after it
// brings in the meta-object code, which a Q_OBJECT class defined in a .cpp file requires.
QTEST_GUILESS_MAIN(RunSequenceTest)
#include "tst_runsequence.moc"
