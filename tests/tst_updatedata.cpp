/*
 * Checks what the dbupdate program does to a data.db of older layout, by running it on throwaway
 * databases and reading back the schema, the rows and the log. The tests fill a Workspace through
 * SQL statements, run the program there, compare its result with 0 or 1, and then query the same
 * files. The shared helpers supply the starting database and the exact schema text expected
 * afterwards, so a changed statement in the program has to be matched here. Successful upgrades,
 * failures that are merely logged and failures that end the run are covered separately.
 */
#include "testsupport.h"

#include <unistd.h>

// The order matters: it is the order in which the rebuild is expected to visit the tables, with
// diagnosis before doctor and operator last. lookupTablesAreRebuiltInTheirOrder depends on it.
static const QStringList lookupTables
    = {"department", "sex", "treatmentRoom", "diagnosis", "doctor", "operator"};

// A data.db as the analyser software wrote it before version 1.
static QStringList olderDatabase()
{
    // Patient has four columns here, and the trigger matches exams by sampleNo alone. Both are
    // starting points that later tests measure against: added columns begin at cid 4, and the
    // upgraded trigger compares the date as well.
    QStringList statements = {
        "create table patient(id integer primary key, sampleNo integer, date text, name text)",
        "create table exam(id integer primary key, sampleNo integer, date text)",
        "create table result(id integer primary key, patientId integer, value real)",
        "create table patientExtra(id integer primary key, patientId integer)",
        "create table curve(id integer primary key, patientId integer)",
        "create trigger on_delete_patient after delete on patient\nbegin\n\tdelete from exam where "
        "old.sampleNo = exam.sampleNo;\nend",
    };
    // The insert directly follows its create statement, and refusedCopyStopsTheRun replaces the
    // two by position. The rows are chosen for what a copy could lose: ids 1, 4 and 9 have gaps,
    // so renumbering would show; 'A' and 'a' differ in case alone; one name is null; and the
    // number 12 becomes the text '12' through the column's text affinity.
    for (const QString &table : lookupTables)
        statements
            << QString("create table %1(id integer primary key, abbr text, name text)").arg(table)
            << QString("insert into %1 values(1, 'A', 'first %1'), (4, 'b', null), "
                       "(9, 'a', 12)")
                   .arg(table);
    return statements;
}

// SQLite keeps the text of a create statement, including its tabs and line breaks, but writes the
// opening words as CREATE TABLE. Comparisons with this string are therefore exact to the
// character, and whitespace changes count.
static QString lookupTableSql(const QString &table)
{
    return QString(
               "CREATE TABLE %1(\n\tid integer primary key,\n\tabbr text COLLATE NOCASE,\n\tname "
               "text)")
        .arg(table);
}

// Gives one entry for each schema object of that name, so an absent table or index yields an empty
// list and comparing with a one-element list also proves that the object exists. The name goes
// into the SQL unescaped and must not contain a quote.
static QStringList schemaText(const Workspace &workspace, const QString &name)
{
    return selectRows(workspace.path("data.db"),
                      "select sql from sqlite_master where name = '" + name + "'");
}

static QStringList rowsOf(const Workspace &workspace, const QString &sql)
{
    return selectRows(workspace.path("data.db"), sql);
}

// The stored form of the upgraded trigger, with the opening words capitalised by SQLite. Exams are
// matched by sample number and date together, because a sample number can recur on another day;
// the other tables are matched by patient id.
static const QString newTrigger
    = "CREATE TRIGGER on_delete_patient after delete on patient\nbegin\n"
      "\tdelete from exam where old.sampleNo = exam.sampleNo and old.date = exam.date;\n"
      "\tdelete from result where old.id = result.patientId;\n"
      "\tdelete from patientExtra where old.id = patientExtra.patientId;\n"
      "\tdelete from curve where old.id = curve.patientId;\n"
      "\tdelete from detail where old.id = detail.patientId;\nend";

// Root writes to read-only files, so a root test run has dbupdate run as the user nobody, from a
// copy beside the databases in a folder that user may write.
static int runAsUnprivilegedUser(Workspace &workspace)
{
    // A failed copy returns -1, which differs from the 1 that the caller expects, so it cannot
    // pass for a refused upgrade.
    const QString program = workspace.path("dbupdate");
    if (!QFile::copy(DBUPDATE_PATH, program))
        return -1;
    // The hexadecimal digits are Qt's permission flags for owner, user, group and other; 7 in all
    // four grants read, write and execute. The read-only mode of data.db itself is untouched, so
    // that stays the obstacle.
    QFile::setPermissions(workspace.path("."), QFileDevice::Permissions(0x7777));
    return workspace.run(
        {"--reuid=65534", "--regid=65534", "--clear-groups", program, "update.log"}, "setpriv");
}

// Qt Test runs the private slots as tests. A slot ending in _data fills a table first, and the
// slot of the same name without the suffix then runs once per row, fetching the columns by name.
// The tests build their own Workspace, so none relies on what another left behind.
class UpdateDataTest : public QObject
{
    Q_OBJECT

private slots:
    void stepsFollowTheStartingVersion_data();
    void stepsFollowTheStartingVersion();
    void versionZeroEndsWithTheNewSchema();
    void lookupRowsKeepKeysValuesAndStorageClasses();
    void triggerAndDetailBehave();
    void referencesToARebuiltTableKeepWorking();
    void existingIndexSurvivesTheRebuild();
    void indexNameTakenByAnotherTableIsNoFailure();
    void lookupTablesAreRebuiltInTheirOrder();
    void ordinaryFailuresAreOnlyLogged_data();
    void ordinaryFailuresAreOnlyLogged();
    void refusedCopyStopsTheRun_data();
    void refusedCopyStopsTheRun();
    void unwritableVersionFailsTheRun_data();
    void unwritableVersionFailsTheRun();
};

// Here stage1 stands for the new patient columns, the lookup rebuild and the detail table, and
// stage2 for the new trigger. A start below 1, or without a readable version, expects both;
// version 1 expects stage2 alone; 2 and above expects neither.
void UpdateDataTest::stepsFollowTheStartingVersion_data()
{
    QTest::addColumn<QStringList>("version");
    QTest::addColumn<bool>("stage1");
    QTest::addColumn<bool>("stage2");

    const QString create = "create table version(version integer)";
    QTest::newRow("no version table") << QStringList() << true << true;
    QTest::newRow("version table without a row") << QStringList{create} << true << true;
    QTest::newRow("version 0") << QStringList{create, "insert into version values(0)"} << true
                               << true;
    QTest::newRow("negative version")
        << QStringList{create, "insert into version values(-1)"} << true << true;
    QTest::newRow("version 1") << QStringList{create, "insert into version values(1)"} << false
                               << true;
    // The column has no declared type, so '1' stays text instead of becoming an integer. It must
    // still count as version 1.
    QTest::newRow("version stored as text")
        << QStringList{"create table version(version)", "insert into version values('1')"} << false
        << true;
    QTest::newRow("version 2") << QStringList{create, "insert into version values(2)"} << false
                               << false;
    QTest::newRow("version above 2")
        << QStringList{create, "insert into version values(5)"} << false << false;
    QTest::newRow("several rows, the first counts")
        << QStringList{create, "insert into version values(2)", "insert into version values(0)"}
        << false << false;
}

void UpdateDataTest::stepsFollowTheStartingVersion()
{
    QFETCH(QStringList, version);
    QFETCH(bool, stage1);
    QFETCH(bool, stage2);

    Workspace workspace;
    SQL_EXEC(workspace.path("data.db"), olderDatabase() + version);
    // Taken before the run so that the rows can be compared afterwards, whether or not the table
    // was rebuilt.
    const QStringList departmentsBefore = rowsOf(workspace, "select * from department order by id");

    QCOMPARE(workspace.run(), 0);
    // One row holding 2 is expected in all cases, even where the table began with 5 or with two
    // rows.
    QCOMPARE(rowsOf(workspace, "select version from version"), QStringList{"2"});
    QCOMPARE(rowsOf(workspace,
                    "select count(*) from pragma_table_info('patient') where name in "
                    "('sampleType', 'hospitalNo')"),
             QStringList{stage1 ? "2" : "0"});
    // Comparing the equality with stage1 tests both directions: the new definition must be there
    // if the stage ran, and must not be there if it was skipped.
    QCOMPARE(schemaText(workspace, "department") == QStringList{lookupTableSql("department")},
             stage1);
    QCOMPARE(schemaText(workspace, "detail").size(), stage1 ? 1 : 0);
    // For version 1 the new trigger is expected although there is no detail table. SQLite accepts
    // this, since it looks up the tables named in a trigger body when the trigger fires.
    QCOMPARE(schemaText(workspace, "on_delete_patient") == QStringList{newTrigger}, stage2);
    QCOMPARE(rowsOf(workspace, "select * from department order by id"), departmentsBefore);
    // An underscore matches any one character in LIKE, so it is escaped to find names that really
    // end in _bak. A hit would be a renamed old table left over from the rebuild.
    QCOMPARE(
        rowsOf(workspace, "select name from sqlite_master where name like '%\\_bak' escape '\\'"),
        QStringList());
}

void UpdateDataTest::versionZeroEndsWithTheNewSchema()
{
    // There is no version table at all here, which has to lead to the same result as version 0.
    Workspace workspace;
    SQL_EXEC(workspace.path("data.db"), olderDatabase());
    QCOMPARE(workspace.run(), 0);

    for (const QString &table : lookupTables) {
        QCOMPARE(schemaText(workspace, table), QStringList{lookupTableSql(table)});
        QCOMPARE(schemaText(workspace, table + "_index"),
                 QStringList{QString("CREATE INDEX %1_index on %1 (abbr)").arg(table)});
    }
    // The Chinese remarks and the runs of tabs belong to the schema text that SQLite stores, so
    // they must match exactly. fromUtf8 decodes them from this source file's bytes.
    QCOMPARE(schemaText(workspace, "detail"),
             QStringList{QString::fromUtf8(
                 "CREATE TABLE detail(\n\tid integer primary key,\n\tpatientId integer references "
                 "patient,\n\titem text,\t\t\t\t\t\t\t\t\t\t-- 测量项目, 如PT\n\tinfo "
                 "text,\t\t\t\t\t\t\t\t\t\t-- 测试详细信息, 如测试通道等\n\tunique(patientId, "
                 "item) on conflict replace)")});
    QCOMPARE(schemaText(workspace, "version"),
             QStringList{"CREATE TABLE version(version integer)"});
    QCOMPARE(schemaText(workspace, "on_delete_patient"), QStringList{newTrigger});
    // The older patient table uses cid 0 to 3, so this selects the appended columns and also
    // proves their order. The types are expected in capitals although the statement that adds them
    // says text.
    QCOMPARE(
        rowsOf(workspace, "select name, type from pragma_table_info('patient') where cid >= 4"),
        QStringList({"sampleType|TEXT", "hospitalNo|TEXT"}));
}

void UpdateDataTest::lookupRowsKeepKeysValuesAndStorageClasses()
{
    Workspace workspace;
    SQL_EXEC(workspace.path("data.db"), olderDatabase());
    QCOMPARE(workspace.run(), 0);

    for (const QString &table : lookupTables) {
        // In the second row typeof gives the word null while the null name itself prints as an
        // empty string, hence the trailing bar. Checking typeof as well tells a null from an empty
        // text, which would look alike.
        QCOMPARE(
            rowsOf(workspace,
                   QString("select id, abbr, typeof(name), name from %1 order by id").arg(table)),
            QStringList({"1|A|text|first " + table, "4|b|null|", "9|a|text|12"}));
        // Abbreviations now compare without regard to letter case.
        QCOMPARE(
            rowsOf(workspace, QString("select id from %1 where abbr = 'a' order by id").arg(table)),
            QStringList({"1", "9"}));
    }
}

void UpdateDataTest::triggerAndDetailBehave()
{
    Workspace workspace;
    SQL_EXEC(workspace.path("data.db"), olderDatabase());
    QCOMPARE(workspace.run(), 0);

    // Both patients have sample number 10 but different dates, so the older trigger would have
    // deleted both exams. The second PT insert for patient 2 meets the unique rule on patientId
    // and item and replaces 'channel 2' by 'channel 3'; patient 1's PT row does not collide with
    // it. Deleting patient 1 must then leave patient 2's rows alone.
    SQL_EXEC(workspace.path("data.db"),
             {"insert into patient(id, sampleNo, date) values(1, 10, '2026-12-01'), "
              "(2, 10, '2026-12-02')",
              "insert into exam(sampleNo, date) values(10, '2026-12-01'), (10, '2026-12-02')",
              "insert into result(patientId, value) values(1, 1.5), (2, 2.5)",
              "insert into patientExtra(patientId) values(1), (2)",
              "insert into curve(patientId) values(1), (2)",
              "insert into detail(patientId, item, info) values(1, 'PT', 'channel 1'), "
              "(2, 'PT', 'channel 2')",
              "insert into detail(patientId, item, info) values(2, 'PT', 'channel 3')",
              "delete from patient where id = 1"});
    QCOMPARE(rowsOf(workspace, "select date from exam"), QStringList{"2026-12-02"});
    QCOMPARE(rowsOf(workspace, "select patientId from result"), QStringList{"2"});
    QCOMPARE(rowsOf(workspace, "select patientId from patientExtra"), QStringList{"2"});
    QCOMPARE(rowsOf(workspace, "select patientId from curve"), QStringList{"2"});
    QCOMPARE(rowsOf(workspace, "select patientId, item, info from detail"),
             QStringList{"2|PT|channel 3"});
}

void UpdateDataTest::referencesToARebuiltTableKeepWorking()
{
    // Renaming a table in SQLite can also rewrite the foreign keys and views that refer to it.
    // During a rebuild that would leave them pointing at department_bak, which is gone at the end.
    const QString staff
        = "create table staff(id integer primary key, departmentId integer references department(id))";
    const QString view = "create view departmentNames as select name from department";
    Workspace workspace;
    SQL_EXEC(workspace.path("data.db"), olderDatabase() + QStringList{staff, view});
    QCOMPARE(workspace.run(), 0);

    // The first 12 characters, "create table", are replaced by the capitals that SQLite stores,
    // and likewise 11 for "create view". Whatever follows must be unchanged, so a reference
    // rewritten to another table name would show.
    QCOMPARE(schemaText(workspace, "staff"), QStringList{"CREATE TABLE" + staff.mid(12)});
    QCOMPARE(schemaText(workspace, "departmentNames"), QStringList{"CREATE VIEW" + view.mid(11)});
    // Nulls sort first in SQLite, so the null name of id 4 comes back as the leading empty string.
    QCOMPARE(rowsOf(workspace, "select name from departmentNames order by name"),
             QStringList({"", "12", "first department"}));
    // Foreign key enforcement is a setting of the connection and is off by default in SQLite, so
    // it is switched on in the same list as the insert. Id 4 is accepted only if the reference
    // finds the rebuilt department with its old keys.
    SQL_EXEC(workspace.path("data.db"),
             {"pragma foreign_keys = on", "insert into staff(departmentId) values(4)"});
    QCOMPARE(rowsOf(workspace, "pragma foreign_key_check"), QStringList());
}

// The older tool left each lookup table with its index already: the rebuild ends with exactly one
// index of that name, on abbr, and creating it writes no failure line.
void UpdateDataTest::existingIndexSurvivesTheRebuild()
{
    Workspace workspace;
    QStringList setup = olderDatabase();
    // A renamed table keeps its indexes under their old names, so these names are still taken
    // while the old table exists.
    for (const QString &table : lookupTables)
        setup << QString("create index %1_index on %1(abbr)").arg(table);
    SQL_EXEC(workspace.path("data.db"), setup);
    QCOMPARE(workspace.run(), 0);
    for (const QString &table : lookupTables) {
        // The space before (abbr) tells the two indexes apart: the setup writes %1(abbr) without
        // it, so a match means that the run created the index anew.
        QCOMPARE(
            rowsOf(workspace,
                   "select tbl_name, sql from sqlite_master where name = '" + table + "_index'"),
            QStringList{QString("%1|CREATE INDEX %1_index on %1 (abbr)").arg(table)});
        QCOMPARE(rowsOf(workspace, "select name from pragma_index_info('" + table + "_index')"),
                 QStringList{"abbr"});
    }
    QCOMPARE(workspace.failedStatements("updatedata").filter("_index"), QStringList());
}

// An index of another table under a lookup index's name stays as it is, and is no failure.
void UpdateDataTest::indexNameTakenByAnotherTableIsNoFailure()
{
    Workspace workspace;
    // Index names are shared by the whole database, so operator's index cannot be created while
    // patient has one called operator_index.
    SQL_EXEC(workspace.path("data.db"),
             olderDatabase() + QStringList{"create index operator_index on patient(name)"});
    QCOMPARE(workspace.run(), 0);
    QCOMPARE(rowsOf(workspace, "select tbl_name from sqlite_master where name = 'operator_index'"),
             QStringList{"patient"});
    QCOMPARE(workspace.failedStatements("updatedata").filter("_index"), QStringList());
}

// The rebuild goes through the tables in their order, and a refused one ends it: the failure
// lines of a missing diagnosis table come before doctor's refusal.
void UpdateDataTest::lookupTablesAreRebuiltInTheirOrder()
{
    Workspace workspace;
    QStringList setup = olderDatabase();
    // The text must equal the one built in olderDatabase, or nothing is removed. The filter keeps
    // strings that match, so the negative lookahead drops just the insert into diagnosis.
    setup.removeAll("create table diagnosis(id integer primary key, abbr text, name text)");
    setup = setup.filter(QRegularExpression("^(?!insert into diagnosis)"));
    // The new definition of doctor has no such column, so copying its rows is refused and the run
    // has to return 1.
    setup << "alter table doctor add column room text";
    SQL_EXEC(workspace.path("data.db"), setup);
    QCOMPARE(workspace.run(), 1);
    const QByteArray log = workspace.log();
    // indexOf gives -1 for text that is not found, so the check below needs the diagnosis line to
    // exist as well as to come first. Operator follows doctor in the order and must not have been
    // reached.
    const int diagnosis = log.indexOf("[ alter table diagnosis rename to diagnosis_bak ]");
    const int doctor = log.indexOf("table doctor has no column named room");
    QVERIFY2(diagnosis >= 0 && doctor > diagnosis, log.constData());
    QVERIFY(!log.contains("operator_bak"));
}

void UpdateDataTest::ordinaryFailuresAreOnlyLogged_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("logged");

    // The rows cover a failing column addition, a failing rename and a database without tables. In
    // all three the run is still expected to finish with the full new layout.
    QTest::newRow("patient already has the new columns")
        << olderDatabase() + QStringList{"alter table patient add sampleType text"}
        << "duplicate column name: sampleType";
    QTest::newRow("a lookup table missing") << olderDatabase() + QStringList{"drop table sex"}
                                            << "[ alter table sex rename to sex_bak ] ";
    QTest::newRow("no tables at all")
        << QStringList() << "[ alter table patient add sampleType text ] ";
}

void UpdateDataTest::ordinaryFailuresAreOnlyLogged()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, logged);

    Workspace workspace;
    // An empty setup leaves data.db without any statement run on it before the program starts.
    if (!setup.isEmpty())
        SQL_EXEC(workspace.path("data.db"), setup);
    QCOMPARE(workspace.run(), 0);
    QVERIFY2(workspace.log().contains(logged.toUtf8()), workspace.log().constData());
    // This includes the table that was missing at the start: after "drop table sex" the rename
    // fails, yet sex must exist in its new form.
    for (const QString &table : lookupTables)
        QCOMPARE(schemaText(workspace, table), QStringList{lookupTableSql(table)});
    QCOMPARE(schemaText(workspace, "detail").size(), 1);
    QCOMPARE(rowsOf(workspace, "select version from version"), QStringList{"2"});
    // Seeing qc.db shows that the run went on after data.db; the tests of a stopped run check that
    // it is absent.
    QVERIFY(workspace.exists("qc.db"));
}

void UpdateDataTest::refusedCopyStopsTheRun_data()
{
    QTest::addColumn<QStringList>("olderSex");
    QTest::addColumn<QString>("cause");

    QTest::newRow("column the new definition lacks")
        << QStringList{"create table sex(id integer primary key, abbr text, name text, code text)",
                       "insert into sex values(1, 'A', 'first sex', 'x'), (4, 'b', null, 'y')"}
        << "the rows of table sex were refused: table sex has no column named code; correct the "
           "rows of table sex, then run dbupdate again";
    // Without the word integer the old key column accepts the text 'two'. The new id is an integer
    // primary key, which takes integers alone, so row 1 passes and the second is refused with its
    // id in the message.
    QTest::newRow("second row refused")
        << QStringList{"create table sex(id primary key, abbr text, name text)",
                       "insert into sex values(1, 'A', 'first sex'), ('two', 'b', null)"}
        << "the row with id two of table sex was refused: datatype mismatch; correct the row with "
           "id two of table sex, then run dbupdate again";
    // SQLite would take the column as the new table's key, and every id would change.
    QTest::newRow("column named rowid")
        << QStringList{"create table sex(id integer primary key, abbr text, name text, rowid int)",
                       "insert into sex values(1, 'A', 'first sex', 1001), (4, 'b', null, 1004)"}
        << "the rows of table sex were refused: table sex has no column named rowid; correct the "
           "rows of table sex, then run dbupdate again";
}

// A refused row takes back the whole upgrade of its database, the lookup tables rebuilt before it
// among them.
void UpdateDataTest::refusedCopyStopsTheRun()
{
    QFETCH(QStringList, olderSex);
    QFETCH(QString, cause);

    Workspace workspace;
    QStringList setup = olderDatabase();
    // The list search needs the pattern to match the whole string, hence the trailing .* in it.
    // The insert sits at the next position, as olderDatabase places it.
    const int sexTable = setup.indexOf(QRegularExpression("^create table sex.*"));
    setup[sexTable] = olderSex[0];
    setup[sexTable + 1] = olderSex[1];
    setup << "create table version(version integer)"
          << "insert into version values(0)";
    SQL_EXEC(workspace.path("data.db"), setup);
    // Read after the setup and before the run. Comparing the whole file is stricter than comparing
    // rows: no change to schema or content may remain.
    const QByteArray before = workspace.readFile("data.db");

    QCOMPARE(workspace.run(), 1);
    QCOMPARE(workspace.readFile("data.db"), before);
    QVERIFY(!workspace.exists("qc.db"));
    // The line breaks at both ends require the message to be a complete log line. Its "version 0"
    // comes from the row inserted above, and the times are stripped because they differ from run
    // to run.
    const QString outcome
        = "\nCritical: data.db: not upgraded; left as it was, at version 0: " + cause + "\n";
    QVERIFY2(withoutTimes(workspace.log()).contains(outcome), workspace.log().constData());
}

// The kind selects the branch that prepares data.db in the test below.
void UpdateDataTest::unwritableVersionFailsTheRun_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("file that is no database") << "garbage";
    QTest::newRow("folder in place of the file") << "folder";
    QTest::newRow("read-only file") << "read-only";
    QTest::newRow("refused version insert") << "refused insert";
}

void UpdateDataTest::unwritableVersionFailsTheRun()
{
    QFETCH(QString, kind);

    Workspace workspace;
    const QString file = workspace.path("data.db");
    if (kind == "garbage") {
        QFile garbage(file);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // These bytes lack the header of an SQLite file, so it is not accepted as a database. The
        // file closes at the end of this block, before it is read back.
        garbage.write(QByteArray(4096, 'x'));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(file));
    } else if (kind == "read-only") {
        SQL_EXEC(file, olderDatabase());
        QVERIFY(
            QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else {
        // The trigger aborts any insert into version. Starting at version 1 means that the upgrade
        // has a step to do before its new version is refused.
        SQL_EXEC(file,
                 olderDatabase()
                     + QStringList{"create table version(version integer)",
                                   "insert into version values(1)",
                                   "create trigger refuse before insert on version begin "
                                   "select raise(abort, 'version refused'); end"});
    }
    const QByteArray before = workspace.readFile("data.db");

    // Permission bits do not hold back root, so the read-only case needs the other user there. In
    // the remaining cases the program runs directly.
    QCOMPARE(kind == "read-only" && geteuid() == 0 ? runAsUnprivilegedUser(workspace)
                                                   : workspace.run(),
             1);
    QVERIFY(!workspace.exists("qc.db"));
    // For the refused insert the old version row must still be in place; the other kinds require
    // an unchanged file.
    if (kind == "refused insert")
        QCOMPARE(rowsOf(workspace, "select version from version"), QStringList{"1"});
    else
        QCOMPARE(workspace.readFile("data.db"), before);
}

// The guiless main sets up a core application, so no display is needed. The moc file is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(UpdateDataTest)
#include "tst_updatedata.moc"
