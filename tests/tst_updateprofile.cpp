/*
 * Tests the upgrade of a scratch profile.db from the outside: the file is seeded with SQL, the
 * program is run on it, and then tables, schema text, file bytes, log and exit code are read back.
 * olderDatabase() is the common start, and some tests append statements to it to reach a special
 * state. Three outcomes are covered: a refresh of default values, schema steps that depend on the
 * version found, and a refusal that leaves the file unchanged. The tests share only constants,
 * since each makes its own Workspace. Where the program runs twice, the log is removed in between,
 * so that what is read next comes from the later run.
 */
#include "testsupport.h"

#include <algorithm>

// A profile.db as the analyser software wrote it before version 1, with some settings and
// reagents that an engineer changed.
static QStringList olderDatabase()
{
    // The order matters: tables come before the rows that fill them. The value column has no
    // declared type, so SQLite keeps the storage class it is given, integer for 300 and text for
    // '1/20', and the tests can check it with typeof. The user ids 1 and 5 leave a gap, so that a
    // copy which renumbered the rows would show. The user table has no unique name and no hide
    // column, and curve_index covers the name alone; the upgrade changes both.
    return {
        "create table profile(name text primary key, value)",
        "create table reagent(id integer primary key, type integer, name text unique, "
        "initVolume integer, alarmLimit integer, vialType integer)",
        "create table assayCalibration(id integer primary key, name text, funX text)",
        "create table assayItem(id integer primary key, name text, precision integer)",
        "create table user(id integer primary key, name text, password text, level integer)",
        "create table curve(id integer primary key, name text)",
        "create unique index curve_index on curve(name)",
        "create table curvePoint(curveId integer, x real, y real)",
        "create table curveVariable(curveId integer, name text, value)",
        "create table curveReagent(curveId integer, reagentId integer)",
        // The trigger as the older software had it, without curveInfo.
        "create trigger deleteCurve after delete on curve begin delete from curvePoint where "
        "curvePoint.curveId = old.id; end",
        "insert into user values(1, 'admin', 's3cret-admin', 9), (5, 'Nurse', 's3cret-nurse', 1)",
        "insert into curve values(1, 'PT curve'), (2, 'APTT curve')",
        "insert into profile values('DD/max_clot_time', 300), ('FIB/report/dilution', '1/20'), "
        "('schedule/test/PT', 40), ('site/name', 'Lab A')",
        // Every key that the refresh removes or overwrites, so that losing any one of its
        // statements shows in the table.
        "insert into profile values('DD/disable', 1), ('II/disable', 1), ('V/disable', 1), "
        "('VII/disable', 'true'), ('X/disable', 1), ('VIII/disable', 1), ('IX/disable', 1), "
        "('XI/disable', 1), ('XII/disable', 1), ('FDP/disable', 1), ('dilution', 'old'), "
        "('patient/sampleType', 'old'), ('DD/mix/times', 1), ('specialValue/DD/P', 9), "
        "('DD/priority', 1), ('FDP/max_clot_time', 1), ('specialValue/FDP/P', 9), "
        "('reagent/initVolume', 'old'), ('reagent/alarmLimit', 'old'), "
        "('reagent/interruptLimit', 'old'), ('patient/hospitalNo', 'old')",
        "insert into reagent(type, name, initVolume, alarmLimit, vialType) values"
        "(2, 'Buffer', 5000, 100, 6), (0, 'Latex', 1, 1, 1), (7, 'Own reagent', 10, 5, 2), "
        "(9, 'Saline', 1, 1, 1), (9, 'FDP', 1, 1, 1), (9, 'Buffer(PT)', 1, 1, 1), "
        "(9, 'Buffer(APTT)', 1, 1, 1), (9, 'Buffer(FIB)', 1, 1, 1), (9, 'Buffer(TT)', 1, 1, 1), "
        "(9, 'Buffer(DD)', 1, 1, 1), (9, 'Buffer(EX)', 1, 1, 1), (9, 'Buffer(EN)', 1, 1, 1), "
        "(9, 'Buffer(FDP)', 1, 1, 1), (9, 'DD ct', 1, 1, 1), (9, 'FDP ct', 1, 1, 1)",
        "insert into assayCalibration values(1, 'DD', 'Lin'), (2, 'PT', 'Lin')",
        "insert into assayItem values(1, 'OD', 3), (2, 'Time', 2)",
    };
}

// Every profile row after a first run on the older database: key, storage class, value.
static QStringList refreshedProfile()
{
    // Compared with the seeded rows, three cases show here. Overwritten: 'DD/max_clot_time' goes
    // from 300 to 240. Kept: 'schedule/test/PT' stays at the seeded 40 although its default is 27,
    // and 'site/name', which the refresh does not know, stays too. Removed: the seeded keys ending
    // in '/disable' are absent. A new default has to be added here and, if it keeps an existing
    // value, to keepExistingStatements as well.
    QStringList rows = {
        "FIB/report/dilution|text|1/10",
        QString::fromUtf8("dilution|text|梯度1;1/5;1/10;1/20;1/30,梯度2;1/5;1/10;1/20;1/30;1/40,"
                          "梯度3;1/1;1/2;1/4;1/8,梯度4;1/1;3/4;1/2;1/4"),
        QString::fromUtf8("patient/sampleType|text|样本类型"),
        "DD/mix/times|integer|3",
        "DD/max_clot_time|integer|240",
        "specialValue/DD/P|real|0.1",
        "DD/priority|integer|10",
        "FDP/max_clot_time|integer|240",
        "specialValue/FDP/P|real|0.1",
        QString::fromUtf8("reagent/initVolume|text|初始量[ul]"),
        QString::fromUtf8("reagent/alarmLimit|text|报警限[ul]"),
        QString::fromUtf8("reagent/interruptLimit|text|中断限[ul]"),
        QString::fromUtf8("patient/hospitalNo|text|住院号"),
        "schedule/sample|integer|6",
        "schedule/reagent|integer|6",
        "schedule/mix|integer|2",
        "schedule/dilution|integer|12",
        "schedule/dilution/1/10|integer|12",
        "schedule/dilution/1/20|integer|17",
        "schedule/dilution/1/40|integer|22",
        "schedule/clean|integer|10",
        "schedule/test/PT|integer|40",
        "schedule/test/FIB/table|text|0.2,25;0.1,35;0.05,45;0.025,65",
        "schedule/test/APTT|integer|50",
        "schedule/test/TT|integer|35",
        "schedule/test/II|integer|30",
        "schedule/test/V|integer|30",
        "schedule/test/VII|integer|30",
        "schedule/test/X|integer|30",
        "schedule/test/VIII|integer|30",
        "schedule/test/IX|integer|30",
        "schedule/test/XI|integer|30",
        "schedule/test/XII|integer|30",
        "analyst/FIB/odPercent|real|0.5",
        "analyst/FIB/odThreshold|text|4,0.01; 6,0.005; 10,0.003; 20,0.0015; 40,0.001",
        "site/name|text|Lab A",
    };
    // The order must match SQLite's "order by name", so only the key before the first '|' is
    // compared. Sorting whole rows would differ where one key begins another: '|' sorts after '/',
    // which would put "schedule/dilution|..." behind "schedule/dilution/1/10|...", while SQLite
    // lists the shorter key first. The keys are ASCII, so QString and SQLite agree on the rest.
    std::sort(rows.begin(), rows.end(), [](const QString &a, const QString &b) {
        return a.section('|', 0, 0) < b.section('|', 0, 0);
    });
    return rows;
}

// The keep-existing statements, each failing on a database that already holds its key.
static const QStringList keepExistingStatements = {
    "insert or abort into profile values('schedule/sample',\t\t6)",
    "insert or abort into profile values('schedule/reagent',\t\t6)",
    "insert or abort into profile values('schedule/mix',\t\t\t2)",
    "insert or abort into profile values('schedule/dilution',\t\t12)",
    "insert or abort into profile values('schedule/dilution/1/10',\t12)",
    "insert or abort into profile values('schedule/dilution/1/20',\t17)",
    "insert or abort into profile values('schedule/dilution/1/40',\t22)",
    "insert or abort into profile values('schedule/clean',\t\t\t10)",
    "insert or abort into profile values('schedule/test/PT',\t\t27)",
    "insert or abort into profile values('schedule/test/FIB/table', '0.2,25;0.1,35;0.05,45;0.025,65')",
    "insert or abort into profile values('schedule/test/APTT',\t\t50)",
    "insert or abort into profile values('schedule/test/TT',\t\t35)",
    "insert or abort into profile values('schedule/test/II',\t\t30)",
    "insert or abort into profile values('schedule/test/V',\t\t30)",
    "insert or abort into profile values('schedule/test/VII',\t\t30)",
    "insert or abort into profile values('schedule/test/X',\t\t30)",
    "insert or abort into profile values('schedule/test/VIII',\t\t30)",
    "insert or abort into profile values('schedule/test/IX',\t\t30)",
    "insert or abort into profile values('schedule/test/XI',\t\t30)",
    "insert or abort into profile values('schedule/test/XII',\t\t30)",
    "insert or abort into profile values('analyst/FIB/odPercent', \t\t0.5)",
    "insert or abort into profile values('analyst/FIB/odThreshold',\t'4,0.01; 6,0.005; 10,0.003; "
    "20,0.0015; 40,0.001')",
};

// Compared as exact text with what sqlite_master holds, so tabs, line breaks and the space before
// the closing bracket count. NOCASE on the unique name is what makes 'admin' and 'ADMIN' collide,
// which the refused-copy test relies on.
static const QString newUserTable
    = "CREATE TABLE user(\n\tid integer primary key,\n\tname text unique COLLATE NOCASE,\n\tpassword "
      "text,\n\tlevel integer default 0,\n\thide integer default 0 )";

// Gives one string per row, with the columns joined by '|'. Row order is whatever the query
// yields, so a query that can return differing rows needs an "order by" to be compared with a
// list.
static QStringList rowsOf(const Workspace &workspace, const QString &sql)
{
    return selectRows(workspace.path("profile.db"), sql);
}

// Finds a table, index or trigger alike, since the query does not filter by type. An empty list
// means that no such object exists, which some tests use as their check. The name goes into the
// SQL as it is, so it must not contain a single quote.
static QStringList schemaText(const Workspace &workspace, const QString &name)
{
    return rowsOf(workspace, "select sql from sqlite_master where name = '" + name + "'");
}

// Qt Test runs the private slots as tests, and a failed check leaves the slot at once, so the
// checks after it are not reached.
class UpdateProfileTest : public QObject
{
    Q_OBJECT

private slots:
    void refreshWritesTheDefaults();
    void secondRunLogsEveryKeptKey();
    void labelsAreStoredAsTranslated();
    void versionZeroEndsWithTheNewSchema();
    void repeatedStageOneKeepsTheUsers();
    // Qt Test pairs a slot with the one of the same name plus "_data" and runs it once for each
    // row defined there. Renaming one of the two without the other breaks the pair.
    void stepsFollowTheStartingVersion_data();
    void stepsFollowTheStartingVersion();
    void refusedUserCopyStopsTheRun_data();
    void refusedUserCopyStopsTheRun();
    void unwritableVersionLeavesTheDatabaseAsItWas();
};

// Compares whole tables rather than single keys, so an unexpected extra row fails the test just as
// a missing or wrong one does.
void UpdateProfileTest::refreshWritesTheDefaults()
{
    Workspace workspace;
    SQL_EXEC(workspace.path("profile.db"), olderDatabase());
    QCOMPARE(workspace.run(), 0);

    QCOMPARE(rowsOf(workspace, "select name, typeof(value), value from profile order by name"),
             refreshedProfile());
    // The id is left out, so the check does not depend on whether a row was updated in place or
    // replaced. 'Own reagent' keeps its 10, 5 and 2, the plain 'Buffer' row is gone, and the rows
    // seeded with type 9 and ones throughout now have their default type and volumes.
    QCOMPARE(rowsOf(workspace,
                    "select type, name, initVolume, alarmLimit, vialType from reagent "
                    "order by name"),
             QStringList({"2|Buffer(APTT)|6500|200|6", "2|Buffer(DD)|6500|200|6",
                          "2|Buffer(EN)|6500|200|6", "2|Buffer(EX)|6500|200|6",
                          "2|Buffer(FDP)|6500|200|6", "2|Buffer(FIB)|6500|200|6",
                          "2|Buffer(PT)|6500|200|6", "2|Buffer(TT)|6500|200|6",
                          "5|DD ct|1000|200|1", "0|FDP|2000|200|3", "5|FDP ct|1000|200|1",
                          "0|Latex|2000|200|3", "7|Own reagent|10|5|2", "2|Saline|6500|200|6"}));
    // Only the DD row changes, from 'Lin' to 'Log'. The PT row is there to show that the update
    // does not reach other assays.
    QCOMPARE(rowsOf(workspace, "select * from assayCalibration order by id"),
             QStringList({"1|DD|Log", "2|PT|Lin"}));
    // In the same way, OD goes from precision 3 to 0 while Time keeps its 2.
    QCOMPARE(rowsOf(workspace, "select * from assayItem order by id"),
             QStringList({"1|OD|0", "2|Time|2"}));
    // Of the refresh, only the key the engineer had set is logged.
    QCOMPARE(workspace.failedStatements("updateprofile"),
             QStringList{"insert or abort into profile values('schedule/test/PT',\t\t27)"});
}

// On a database already at version 2 the schema steps are skipped but the refresh still runs. Its
// keep-existing inserts then all meet a key that the first run wrote. "Or abort" undoes just the
// failing statement, so the run goes on and still returns 0.
void UpdateProfileTest::secondRunLogsEveryKeptKey()
{
    Workspace workspace;
    SQL_EXEC(workspace.path("profile.db"), olderDatabase());
    QCOMPARE(workspace.run(), 0);
    // 99 is none of the schedule defaults, so a second run that overwrote even one of these keys
    // would bring a second distinct value into the query below.
    SQL_EXEC(workspace.path("profile.db"),
             {"update profile set value = 99 where name like 'schedule/%'"});
    QVERIFY(QFile::remove(workspace.path("update.log")));

    QCOMPARE(workspace.run(), 0);
    // The lists are compared exactly, so the order and the tabs inside the statements count as
    // well as their number.
    QCOMPARE(workspace.failedStatements("updateprofile"), keepExistingStatements);
    QVERIFY(workspace.log().contains(":  UNIQUE constraint failed: profile.name "));
    QCOMPARE(rowsOf(workspace, "select distinct value from profile where name like 'schedule/%'"),
             QStringList{"99"});
    QCOMPARE(rowsOf(workspace, "select version from version"), QStringList{"2"});
}

// The translated labels hold an apostrophe, semicolons, commas and percent signs. A label pasted
// into SQL text unescaped would end at its apostrophe, a script split at semicolons would break
// inside it, and a later QString::arg() would replace its '%1' or '%2'. The stored text must show
// none of this.
void UpdateProfileTest::labelsAreStoredAsTranslated()
{
    Workspace workspace;
    SQL_EXEC(workspace.path("profile.db"), olderDatabase());
    QVERIFY(QFile::copy(TRANSLATIONS_DIR "/labels_special.qm", workspace.path("labels.qm")));
    QCOMPARE(workspace.run({"update.log", "labels"}), 0);

    QCOMPARE(rowsOf(workspace, "select value from profile where name = 'patient/sampleType'"),
             QStringList{"Patient's sample; type, 100%"});
    // Here the labels are "Lab's %2 series", "B,2", "C;3" and "%1". Each is followed by its own
    // ratios, and the commas and semicolons inside the labels stay as they are.
    QCOMPARE(rowsOf(workspace, "select value from profile where name = 'dilution'"),
             QStringList{"Lab's %2 series;1/5;1/10;1/20;1/30,B,2;1/5;1/10;1/20;1/30;1/40,"
                         "C;3;1/1;1/2;1/4;1/8,%1;1/1;3/4;1/2;1/4"});
}

// First compares the stored schema text, then uses the new constraints and the trigger, so that
// both the wording and the effect are covered.
void UpdateProfileTest::versionZeroEndsWithTheNewSchema()
{
    Workspace workspace;
    SQL_EXEC(workspace.path("profile.db"), olderDatabase());
    QCOMPARE(workspace.run(), 0);

    QCOMPARE(schemaText(workspace, "user"), QStringList{newUserTable});
    // The ids, passwords and levels come through the rebuilt table unchanged, and the new last
    // column hide takes its default of 0.
    QCOMPARE(rowsOf(workspace, "select * from user order by id"),
             QStringList({"1|admin|s3cret-admin|9|0", "5|Nurse|s3cret-nurse|1|0"}));
    QCOMPARE(
        schemaText(workspace, "curveInfo"),
        QStringList{"CREATE TABLE curveInfo (\n\tcurveId integer references curve,\n\tname "
                    "text not null,\n\tvalue,\n\tunique (curveId, name) on conflict replace\n\t)"});
    QCOMPARE(schemaText(workspace, "deleteCurve"),
             QStringList{"CREATE TRIGGER deleteCurve after delete on curve \nbegin \n"
                         "\tdelete from curvePoint    where    curvePoint.curveId = old.id;\n"
                         "\tdelete from curveVariable where curveVariable.curveId = old.id;\n"
                         "\tdelete from curveReagent  where  curveReagent.curveId = old.id;\n"
                         "\tdelete from curveInfo     where     curveInfo.curveId = old.id;\nend"});
    QCOMPARE(schemaText(workspace, "curve_index"),
             QStringList{"CREATE UNIQUE INDEX curve_index on curve(name, instrUuid)"});
    QCOMPARE(rowsOf(workspace, "select version from version"), QStringList{"2"});
    // An empty result shows that the backup table used for the user copy does not outlive a
    // successful run.
    QCOMPARE(rowsOf(workspace, "select name from sqlite_master where name = 'user_bak'"),
             QStringList());

    const QString file = workspace.path("profile.db");
    // execSql() returns the error text, so a result that is not empty means refusal: 'ADMIN'
    // equals the existing 'admin' under NOCASE.
    QVERIFY(!execSql(file, {"insert into user(name) values('ADMIN')"}).isEmpty());
    // The curves get an instrUuid first because a unique index treats nulls as different from each
    // other. With null left in place, a second 'PT curve' would have nothing to collide with under
    // the new index.
    QVERIFY(!execSql(file,
                     {"update curve set instrUuid = 'u1'",
                      "insert into curve(name, instrUuid) values('PT curve', 'u1')"})
                 .isEmpty());
    // The same curve name with another instrUuid must be accepted, which the older index on the
    // name alone would have refused. The second 'fit' value for curve 1 replaces the first through
    // "on conflict replace". Deleting curve 2 then fires the trigger, which has to clear its rows
    // from four tables.
    SQL_EXEC(file,
             {"insert into curve(name, instrUuid) values('PT curve', 'u2')",
              "insert into curvePoint values(1, 0, 0), (2, 0, 0)",
              "insert into curveVariable values(1, 'a', 1), (2, 'a', 1)",
              "insert into curveReagent values(1, 7), (2, 7)",
              "insert into curveInfo values(1, 'fit', 'old'), (2, 'fit', 'x')",
              "insert into curveInfo values(1, 'fit', 'new')", "delete from curve where id = 2"});
    // "union all" keeps duplicates, so each of the three tables contributes its own 1. A plain
    // "union" would fold them into a single row and hide a table that had lost the rows of curve
    // 1.
    QCOMPARE(rowsOf(workspace,
                    "select curveId from curvePoint union all select curveId from "
                    "curveVariable union all select curveId from curveReagent"),
             QStringList({"1", "1", "1"}));
    QCOMPARE(rowsOf(workspace, "select * from curveInfo"), QStringList{"1|fit|new"});
}

// Setting the version back to 0 makes the schema steps run again over objects that already exist.
// The creates and the added column then fail and are logged, but the run still returns 0, and the
// user table is rebuilt once more without losing a row.
void UpdateProfileTest::repeatedStageOneKeepsTheUsers()
{
    Workspace workspace;
    SQL_EXEC(workspace.path("profile.db"), olderDatabase());
    QCOMPARE(workspace.run(), 0);
    SQL_EXEC(workspace.path("profile.db"), {"update version set version = 0"});
    QVERIFY(QFile::remove(workspace.path("update.log")));

    QCOMPARE(workspace.run(), 0);
    QCOMPARE(schemaText(workspace, "user"), QStringList{newUserTable});
    QCOMPARE(rowsOf(workspace, "select * from user order by id"),
             QStringList({"1|admin|s3cret-admin|9|0", "5|Nurse|s3cret-nurse|1|0"}));
    // SQLite stores a table's text from its CREATE on; the log shows the statement as it ran.
    const QStringList failed = workspace.failedStatements("updateprofile");
    // The checks use contains() because the failed keep-existing inserts of the refresh are in the
    // same list.
    QVERIFY(failed.contains("-- curve debug info, since v1\ncreate table curveInfo (\n\tcurveId "
                            "integer references curve,\n\tname text not null,\n\tvalue,\n\tunique "
                            "(curveId, name) on conflict replace\n\t)"));
    QVERIFY(failed.contains("create table version(version integer)"));
    QVERIFY(failed.contains("alter table curve add column instrUuid text"));
}

// The first column holds SQL added to the older database; the two flags tell which schema steps
// must have run. A missing version table and a negative version both count as the oldest state, so
// both steps are expected.
void UpdateProfileTest::stepsFollowTheStartingVersion_data()
{
    QTest::addColumn<QStringList>("version");
    QTest::addColumn<bool>("stage1");
    QTest::addColumn<bool>("stage2");

    const QString create = "create table version(version integer)";
    QTest::newRow("no version table") << QStringList() << true << true;
    QTest::newRow("negative version")
        << QStringList{create, "insert into version values(-2)"} << true << true;
    QTest::newRow("version 1") << QStringList{create, "insert into version values(1)"} << false
                               << true;
    // Stage 2 replaces curve_index, so it must also succeed when there is no old index to drop.
    QTest::newRow("version 1 without the curve index")
        << QStringList{create, "insert into version values(1)", "drop index curve_index"} << false
        << true;
    // The test expects a single version row afterwards, so the two rows seeded here must become
    // one.
    QTest::newRow("version 2 in two rows")
        << QStringList{create, "insert into version values(2)", "insert into version values(2)"}
        << false << false;
    // No schema step runs for version 3, yet the version reads 2 after the run.
    QTest::newRow("version above 2")
        << QStringList{create, "insert into version values(3)"} << false << false;
}

void UpdateProfileTest::stepsFollowTheStartingVersion()
{
    // The names and types must match those given to addColumn(), or QFETCH stops the test.
    QFETCH(QStringList, version);
    QFETCH(bool, stage1);
    QFETCH(bool, stage2);

    Workspace workspace;
    SQL_EXEC(workspace.path("profile.db"), olderDatabase() + version);
    QCOMPARE(workspace.run(), 0);

    QCOMPARE(rowsOf(workspace, "select version from version"), QStringList{"2"});
    // Comparing the equality with the flag checks both directions: the new definition must be
    // there when stage 1 is due, and the older one must be left alone when it is not.
    QCOMPARE(schemaText(workspace, "user") == QStringList{newUserTable}, stage1);
    QCOMPARE(schemaText(workspace, "curveInfo").size(), stage1 ? 1 : 0);
    // Counts the matching columns of the curve table, so the result is "1" or "0" and there is
    // always one row to compare.
    QCOMPARE(rowsOf(workspace,
                    "select count(*) from pragma_table_info('curve') where name = "
                    "'instrUuid'"),
             QStringList{stage2 ? "1" : "0"});
    if (stage2)
        QCOMPARE(schemaText(workspace, "curve_index"),
                 QStringList{"CREATE UNIQUE INDEX curve_index on curve(name, instrUuid)"});
    // 300 became 240, which shows that the refresh ran whatever the starting version.
    QCOMPARE(rowsOf(workspace, "select value from profile where name = 'DD/max_clot_time'"),
             QStringList{"240"});
}

// Each row changes the older user table so that its copy into the new definition must fail, and
// gives the exact words expected. The messages name ids and columns, never a password.
void UpdateProfileTest::refusedUserCopyStopsTheRun_data()
{
    QTest::addColumn<QStringList>("olderUser");
    QTest::addColumn<QString>("cause");

    QTest::newRow("names equal but for letter case")
        << QStringList{"insert into user values(7, 'ADMIN', 's3cret-other', 2)"}
        << "the row with id 7 of table user was refused: UNIQUE constraint failed: user.name; the "
           "names of the users with id 1 and id 7 differ only in letter case: rename one, then run "
           "dbupdate again";
    // The rows are read by column name: the name need not come second.
    QTest::newRow("names equal but for letter case, the name the table's first column")
        << QStringList{"create table nameFirst(name text unique, id integer primary key, "
                       "password text, level integer)",
                       "insert into nameFirst select name, id, password, level from user",
                       "drop table user", "alter table nameFirst rename to user",
                       "insert into user values('ADMIN', 7, 's3cret-other', 2)"}
        << "the row with id 7 of table user was refused: UNIQUE constraint failed: user.name; the "
           "names of the users with id 1 and id 7 differ only in letter case: rename one, then run "
           "dbupdate again";
    // Here no single row is at fault, so the message speaks of the rows of the table and gives no
    // id.
    QTest::newRow("column the new definition lacks")
        << QStringList{"alter table user add column badge text"}
        << "the rows of table user were refused: table user has no column named badge; correct the "
           "rows of table user, then run dbupdate again";
    // Pasted unquoted into the column list of an insert, this name would close the list after hide
    // and turn the statement into a select of five values that yields no row. The copy would then
    // seem to succeed with no users. The name must be treated as an unknown column instead; the
    // message shows an ellipsis in place of its last two characters.
    QTest::newRow("column whose name reads as SQL")
        << QStringList{"alter table user add column \"[hide]) select ?,?,?,?,? where 0 --\" integer"}
        << "the rows of table user were refused: table user has no column named [hide]) select "
           "?,?,?,?,? where 0 \u2026; correct the rows of table user, then run dbupdate again";
}

// The database is left byte for byte as it was, with no backup table, and a rerun refuses the
// same row with the same words: the first cause is never hidden by a later one.
void UpdateProfileTest::refusedUserCopyStopsTheRun()
{
    QFETCH(QStringList, olderUser);
    QFETCH(QString, cause);

    Workspace workspace;
    SQL_EXEC(workspace.path("profile.db"), olderDatabase() + olderUser);
    const QByteArray before = workspace.readFile("profile.db");
    // The line breaks at both ends make contains() match a complete log line, so extra words
    // before or after the message would fail the test.
    const QString outcome
        = "\nCritical: profile.db: not upgraded; left as it was, at version 0: " + cause + "\n";
    for (int run = 1; run <= 2; ++run) {
        // remove() is called in both rounds. In the first there is no log yet and it returns
        // false, which "run == 1" lets pass; in the second it must succeed, which also shows that
        // the failed run wrote a log.
        QVERIFY(QFile::remove(workspace.path("update.log")) || run == 1);
        QCOMPARE(workspace.run(), 1);
        QCOMPARE(workspace.readFile("profile.db"), before);
        QCOMPARE(schemaText(workspace, "user_bak"), QStringList());
        // A failure on profile.db ends the run before the other two databases are created.
        QVERIFY(!workspace.exists("data.db"));
        QVERIFY(!workspace.exists("qc.db"));
        QVERIFY2(withoutTimes(workspace.log()).contains(outcome), workspace.log().constData());
        QVERIFY(workspace.log().contains("\nDebug: data.db, qc.db: not opened, since profile.db "
                                         "failed\n"));
        QVERIFY(withoutTimes(workspace.errors())
                    .contains("dbupdate: profile.db: not upgraded; left as it was"));
        // The seeded passwords all begin with this text, including the one in the refused row, so
        // one search shows that none of them reached the log.
        QVERIFY(!workspace.log().contains("s3cret"));
    }
}

// The refresh runs, and goes back with the rest of the transaction.
void UpdateProfileTest::unwritableVersionLeavesTheDatabaseAsItWas()
{
    Workspace workspace;
    // The trigger refuses inserts into the version table but not the seeded 1, since it is created
    // after that row. Starting at version 1 means that stage 2 has already changed the curve table
    // when the write fails, so there is work to roll back.
    SQL_EXEC(workspace.path("profile.db"),
             olderDatabase()
                 + QStringList{"create table version(version integer)",
                               "insert into version values(1)",
                               "create trigger refuse before insert on version begin "
                               "select raise(abort, 'version refused'); end"});
    const QByteArray before = workspace.readFile("profile.db");
    QCOMPARE(workspace.run(), 1);

    QVERIFY(!workspace.exists("data.db"));
    QCOMPARE(workspace.readFile("profile.db"), before);
    // Only the first entry is checked, because the refresh adds a failure of its own:
    // 'schedule/test/PT' is already seeded with 40.
    QCOMPARE(workspace.failedStatements("updateprofile").first(), "insert into version values(2)");
    QVERIFY(
        withoutTimes(workspace.log())
            .contains("\nCritical: profile.db: not upgraded; left as it was, at version 1: the "
                      "new version could not be written; run dbupdate again; if it fails the same "
                      "way, send the log to service\n"));
}

// The guiless main creates a QCoreApplication, so the tests need no display. The moc file has to
// be included after the class because Q_OBJECT is used in a source file rather than a header;
// without it the meta-object code would be missing when linking.
QTEST_GUILESS_MAIN(UpdateProfileTest)
#include "tst_updateprofile.moc"
