#include "testsupport.h"

#include <QLibraryInfo>

#include <unistd.h>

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
    text.remove(QRegularExpression("^Debug: [^\n]*\n", QRegularExpression::MultilineOption));
    text.remove(QRegularExpression("^Warning: \\S+ did not exist and was created\n",
                                   QRegularExpression::MultilineOption));
    text.replace(
        QRegularExpression("^(Warning: \\w+) \\( \\d+ \\):  ", QRegularExpression::MultilineOption),
        "\\1 ( L ):  ");
    return text.toUtf8();
}

class OutcomeTest : public QObject
{
    Q_OBJECT

private slots:
    void runTellsWhatBecameOfEachDatabase_data();
    void runTellsWhatBecameOfEachDatabase();
    void runStartsAndEndsWithItsTimeAndStatus();
    void startTimeCarriesTheLocalOffset_data();
    void startTimeCarriesTheLocalOffset();
    void translationsAreNamedWithTheirFiles();
    void earlierEntriesAreUnchanged_data();
    void earlierEntriesAreUnchanged();
    void logFileNamingADatabaseIsRefused_data();
    void logFileNamingADatabaseIsRefused();
    void unopenableLogFileIsSaidOnStandardError();
};

void OutcomeTest::runTellsWhatBecameOfEachDatabase_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("failedDatabase");

    QTest::newRow("version-0 samples")
        << "samples" << 0
        << QStringList{"Debug: profile.db: upgraded from version 0 to version 2",
                       "Debug: data.db: upgraded from version 0 to version 2",
                       "Debug: qc.db: opened; it has no upgrade steps"}
        << QString();
    QTest::newRow("rerun at version 2")
        << "rerun" << 0
        << QStringList{"Debug: profile.db: already at version 2; the settings were refreshed",
                       "Debug: data.db: already at version 2",
                       "Debug: qc.db: opened; it has no upgrade steps"}
        << QString();
    QTest::newRow("data.db locked by another connection")
        << "locked" << 1
        << QStringList{"Debug: profile.db: upgraded from version 0 to version 2",
                       "Critical: data.db: not upgraded; left as it was, at version 0: another "
                       "program is using it (it stayed locked for 5 s)",
                       "Debug: qc.db: not opened, since data.db failed"}
        << "data.db";
    QTest::newRow("damaged data.db")
        << "damaged" << 1
        << QStringList{"Debug: profile.db: upgraded from version 0 to version 2",
                       "Critical: data.db: not upgraded; left as it was, at version 0: it is "
                       "damaged (PRAGMA quick_check, see above)",
                       "Debug: qc.db: not opened, since data.db failed"}
        << "data.db";
    QTest::newRow("refused user copy")
        << "refused" << 1
        << QStringList{"Critical: profile.db: not upgraded; left as it was, at version 0: the "
                       "row with id 12 of table user was refused: UNIQUE constraint failed: "
                       "user.name",
                       "Debug: data.db, qc.db: not opened, since profile.db failed"}
        << "profile.db";
    QTest::newRow("missing databases")
        << "missing" << 0
        << QStringList{"Warning: profile.db did not exist and was created",
                       "Debug: profile.db: upgraded from version 0 to version 2",
                       "Warning: data.db did not exist and was created",
                       "Debug: data.db: upgraded from version 0 to version 2",
                       "Warning: qc.db did not exist and was created",
                       "Debug: qc.db: opened; it has no upgrade steps"}
        << QString();
    QTest::newRow("qc.db a folder")
        << "qc folder" << 0
        << QStringList{"Debug: data.db: upgraded from version 0 to version 2",
                       "Warning: qc.db: cannot be opened (unable to open database file); it has "
                       "no upgrade steps"}
        << QString();
    QTest::newRow("qc.db no database")
        << "qc garbage" << 0
        << QStringList{"Warning: qc.db: cannot be opened (file is not a database); it has no "
                       "upgrade steps"}
        << QString();
    QTest::newRow("data.db a folder")
        << "data folder" << 1
        << QStringList{"Critical: data.db: not upgraded; left as it was: it cannot be opened",
                       "Debug: qc.db: not opened, since data.db failed"}
        << "data.db";
}

// Each database's entry follows its own entries and comes before the next database's, and a
// critical one reaches the installer on standard error as well.
void OutcomeTest::runTellsWhatBecameOfEachDatabase()
{
    QFETCH(QString, situation);
    QFETCH(int, status);
    QFETCH(QStringList, entries);
    QFETCH(QString, failedDatabase);

    Workspace workspace;
    if (situation != "missing")
        QCOMPARE(workspace.loadVersion0Samples(), QString());
    if (situation == "rerun")
        QCOMPARE(workspace.run({"first.log"}), 0);
    if (situation == "damaged")
        SQL_EXEC(workspace.path("data.db"), shareResultsRootPage);
    if (situation == "refused")
        SQL_EXEC(workspace.path("profile.db"), {"insert into user values(12, 'ADMIN', 'x', 1)"});
    if (situation.endsWith("folder")) {
        const QString file = workspace.path(situation.section(' ', 0, 0) + ".db");
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkdir(file));
    }
    if (situation == "qc garbage") {
        QFile garbage(workspace.path("qc.db"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
    }
    const QByteArray failedBefore
        = failedDatabase.isEmpty() ? QByteArray() : workspace.readFile(failedDatabase);
    int exitStatus = -1;
    {
        std::unique_ptr<OtherProgram> writer;
        if (situation == "locked")
            writer = std::make_unique<OtherProgram>(workspace.path("data.db"),
                                                    QStringList{"begin immediate"});
        exitStatus = workspace.run();
    }

    QCOMPARE(exitStatus, status);
    const QString log = QString::fromUtf8(workspace.log());
    int at = 0;
    for (const QString &entry : entries) {
        const int found = log.indexOf("\n" + entry + "\n", at);
        QVERIFY2(found >= 0, qPrintable("no \"" + entry + "\" in order in:\n" + log));
        at = found + entry.size();
    }
    QCOMPARE(log.count(QRegularExpression("^Debug: \\S+: (upgraded|already|opened)",
                                          QRegularExpression::MultilineOption))
                 + log.count(QRegularExpression("^(Critical|Warning): \\S+: (not upgraded|cannot "
                                                "be opened)",
                                                QRegularExpression::MultilineOption)),
             3
                 - (failedDatabase == "profile.db"    ? 2
                        : failedDatabase == "data.db" ? 1
                                                      : 0));
    QStringList critical;
    for (const QString &entry : entries) {
        if (entry.startsWith("Critical: "))
            critical << "dbupdate: " + entry.mid(10) + "\n";
    }
    QCOMPARE(QString::fromLocal8Bit(workspace.errors()), critical.join(QString()));
    if (!failedDatabase.isEmpty())
        QCOMPARE(workspace.readFile(failedDatabase), failedBefore);
}

void OutcomeTest::runStartsAndEndsWithItsTimeAndStatus()
{
    Workspace workspace;
    QCOMPARE(workspace.run(), 0);
    const QString folder = QDir(workspace.path(".")).canonicalPath();
    const QRegularExpression run(
        "^Debug: dbupdate 2\\.0 started \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d in "
            + QRegularExpression::escape(folder)
            + "\n.*\nDebug: dbupdate finished with status 0 in " + "\\d+\\.\\d\\d s\n$",
        QRegularExpression::DotMatchesEverythingOption);
    QVERIFY2(run.match(QString::fromUtf8(workspace.log())).hasMatch(), workspace.log().constData());
    const QDateTime started
        = QDateTime::fromString(QString::fromUtf8(workspace.log()).section(' ', 4, 4), Qt::ISODate);
    QVERIFY(qAbs(started.secsTo(QDateTime::currentDateTime())) < 60);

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

void OutcomeTest::translationsAreNamedWithTheirFiles()
{
    Workspace workspace;
    QVERIFY(QFile::copy(ENGLISH_TRANSLATION, workspace.path("english.qm")));
    QCOMPARE(workspace.run({"update.log", "english", "dbupdate_fr"}), 0);
    const QByteArray log = workspace.log();
    const QByteArray loaded = "\nDebug: translation english loaded from "
        + QFileInfo(workspace.path("english.qm")).absoluteFilePath().toUtf8() + "\n";
    QVERIFY2(log.contains(loaded), log.constData());
    const QByteArray notFound = "\nWarning: translation dbupdate_fr not found in ., .., "
        + qtTranslations().toUtf8() + ", " INSTALLED_TRANSLATIONS_DIR "; the labels stay "
        + "untranslated\n";
    QVERIFY2(log.contains(notFound), log.constData());
    QVERIFY(!log.contains("translation update.log"));
}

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
    QCOMPARE(QString::fromUtf8(withoutOutcomeEntries(workspace.log())),
             QString::fromUtf8(withoutOutcomeEntries(earlier.readAll())));
}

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
    QTest::newRow("a link to a data.db that does not exist yet") << "link.log"
                                                                 << "data.db" << false;
    QTest::newRow("a hard link to qc.db") << "hard.log"
                                          << "qc.db" << true;
}

void OutcomeTest::logFileNamingADatabaseIsRefused()
{
    QFETCH(QString, logPath);
    QFETCH(QString, database);
    QFETCH(bool, present);

    Workspace workspace("work");
    if (present)
        SQL_EXEC(workspace.path(database), {"create table kept(x)"});
    if (logPath == "link.log")
        QVERIFY(QFile::link(database, workspace.path(logPath)));
    if (logPath == "hard.log")
        QCOMPARE(::link(QFile::encodeName(workspace.path(database)).constData(),
                        QFile::encodeName(workspace.path(logPath)).constData()),
                 0);
    logPath.replace("ABSOLUTE", workspace.path("."));
    const QStringList before = QDir(workspace.path(".")).entryList(QDir::AllEntries | QDir::System);
    const QByteArray databaseBefore = workspace.readFile(database);

    QCOMPARE(workspace.run({logPath}), 2);
    QCOMPARE(QDir(workspace.path(".")).entryList(QDir::AllEntries | QDir::System), before);
    QCOMPARE(workspace.readFile(database), databaseBefore);
    QCOMPARE(workspace.errors().count('\n'), 1);
    QVERIFY2(workspace.errors().startsWith("dbupdate: the log file " + logPath.toUtf8()
                                           + " is the database " + database.toUtf8()),
             workspace.errors().constData());
}

void OutcomeTest::unopenableLogFileIsSaidOnStandardError()
{
    Workspace workspace;
    QCOMPARE(workspace.run({"missing/update.log"}), 0);
    QVERIFY2(workspace.errors().startsWith("dbupdate: cannot open the log file missing/update.log "
                                           "(No such file or directory); messages go to standard "
                                           "error\n"),
             workspace.errors().constData());
}

QTEST_GUILESS_MAIN(OutcomeTest)
#include "tst_outcome.moc"
