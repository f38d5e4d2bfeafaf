#include "testsupport.h"

// A lookup table or user whose rows need not move gets its new definition in place; any other
// table is rebuilt. Either way the run leaves the same databases, logs the same failure lines and
// tells the same outcome: each fixture runs both ways, the second with the rebuild forced.
class TableChangeTest : public QObject
{
    Q_OBJECT

private slots:
    void expectedShapesChangeInPlace_data();
    void expectedShapesChangeInPlace();
    void otherColumnsAreRebuilt_data();
    void otherColumnsAreRebuilt();
    void otherIndexesOrTriggersAreRebuilt_data();
    void otherIndexesOrTriggersAreRebuilt();
    void tablesThatOthersNameAreRebuilt_data();
    void tablesThatOthersNameAreRebuilt();
    void rowsWithoutALevelAreRebuilt_data();
    void rowsWithoutALevelAreRebuilt();
    void refusedWritableSchemaIsRebuilt_data();
    void refusedWritableSchemaIsRebuilt();
};

namespace {
// Statements run on one database of the version-0 samples before the runs.
struct Fixture
{
    QString sample;
    QString database;
    QStringList statements;
};
}
Q_DECLARE_METATYPE(Fixture)

static void addColumns()
{
    QTest::addColumn<Fixture>("fixture");
    // The debug entries that tell the way each table took, without "Debug: ".
    QTest::addColumn<QStringList>("ways");
    QTest::addColumn<int>("status");
}

static const QStringList lookupTables
    = {"department", "sex", "treatmentRoom", "diagnosis", "doctor", "operator"};

static QStringList allChangedInPlace()
{
    QStringList ways{"profile.db: table user changed in place"};
    for (const QString &table : lookupTables)
        ways << "data.db: table " + table + " changed in place";
    return ways;
}

// The ways of the samples' tables where one of them is rebuilt.
static QStringList rebuilt(const QString &way)
{
    QStringList ways = allChangedInPlace();
    const QString table = way.section(' ', 2, 2);
    for (QString &entry : ways) {
        if (entry.section(' ', 2, 2) == table)
            entry = way;
    }
    return ways;
}

static QString manyRows(const QString &table, int rows, const QString &values)
{
    return "with recursive n(i) as (select 1 union all select i + 1 from n where i < "
        + QString::number(rows) + ") insert into " + table + " select " + values + " from n";
}

// What a user, an installer and the next program see of a run: the schema in its order, every
// row, the checks, the log and the JSON document.
static QStringList resultOf(Workspace &workspace, int status)
{
    QStringList result{"status " + QString::number(status)};
    for (const QString &database : {"profile.db", "data.db", "qc.db"}) {
        result << database
               << selectRows(workspace.path(database),
                             "select type, name, tbl_name, sql from sqlite_schema order by rowid")
               << databaseDump(workspace.path(database))
               << selectRows(workspace.path(database), "PRAGMA integrity_check");
    }
    QString log = withoutTimes(workspace.log());
    log.remove(QRegularExpression("^Debug: [^\n]*: table \\w+ (changed in place|rebuilt: [^\n]*)\n",
                                  QRegularExpression::MultilineOption));
    log.remove(QRegularExpression("^Debug: dbupdate [^\n]* started [^\n]*\n",
                                  QRegularExpression::MultilineOption));
    log.remove(QRegularExpression(" in \\d+\\.\\d\\d s$", QRegularExpression::MultilineOption));
    result << log.split('\n');
    result << QString::fromUtf8(workspace.output())
                  .replace(QRegularExpression("\"seconds\":[0-9.]+"), "\"seconds\":S");
    return result;
}

static QStringList runOn(const Fixture &fixture, bool rebuild, const QString &preload,
                         Workspace &workspace)
{
    if (fixture.sample.isEmpty()) {
        [&] { QCOMPARE(workspace.loadVersion0Samples(), QString()); }();
    } else {
        [&] {
            QCOMPARE(workspace.loadSample("profile.db", "profile-" + fixture.sample + ".sql")
                         + workspace.loadSample("data.db", "data-" + fixture.sample + ".sql")
                         + workspace.loadSample("qc.db", "qc.sql"),
                     QString());
        }();
    }
    if (!fixture.statements.isEmpty())
        [&] { SQL_EXEC(workspace.path(fixture.database), fixture.statements); }();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUPDATE_REBUILD_TABLES", rebuild ? "1" : "0");
    if (!preload.isEmpty())
        environment.insert("LD_PRELOAD", preload);
    workspace.setEnvironment(environment);
    return resultOf(workspace, workspace.run({"--json", "update.log"}));
}

static void compareBothWays(const QString &preload = QString())
{
    QFETCH(Fixture, fixture);
    QFETCH(QStringList, ways);
    QFETCH(int, status);

    Workspace changed;
    const QStringList changedResult = runOn(fixture, false, preload, changed);
    Workspace rebuilt;
    const QStringList rebuiltResult = runOn(fixture, true, preload, rebuilt);

    QCOMPARE(changedResult.first(), "status " + QString::number(status));
    QCOMPARE(changedResult, rebuiltResult);
    const QString log = QString::fromUtf8(changed.log());
    for (const QString &way : ways)
        QVERIFY2(log.contains("\nDebug: " + way + '\n'), qPrintable(way + " not in:\n" + log));
    QCOMPARE(
        log.count(QRegularExpression("^Debug: \\S+: table ", QRegularExpression::MultilineOption)),
        ways.size());
}

void TableChangeTest::expectedShapesChangeInPlace_data()
{
    addColumns();
    QTest::newRow("the version-0 samples") << Fixture() << allChangedInPlace() << 0;
    QStringList manyInEveryTable{manyRows("user", 3000, "100 + i, 'User ' || i, 'p' || i, i % 4")};
    QStringList manyLookups;
    for (const QString &table : lookupTables)
        manyLookups << manyRows(table, 3000,
                                "100 + i, case i % 3 when 0 then 'ab' when 1 then 'AB' else null "
                                "end || i % 7, '"
                                    + table + " ' || i");
    QTest::newRow("thousands of users")
        << Fixture{QString(), "profile.db", manyInEveryTable} << allChangedInPlace() << 0;
    QTest::newRow("thousands of rows in each lookup table, abbreviations alike but for their case")
        << Fixture{QString(), "data.db", manyLookups} << allChangedInPlace() << 0;
    QTest::newRow("users whose names differ only in letter case: the rebuild refuses the second")
        << Fixture{QString(), "profile.db", {"insert into user values(8, 'ADMIN', 'x', 1)"}}
        << QStringList{"profile.db: table user rebuilt: changing it in place failed: UNIQUE "
                       "constraint failed: user.name"}
        << 1;
    QTest::newRow("a database at version 1 rebuilds nothing")
        << Fixture{"v1", QString(), {}} << QStringList() << 0;
}

void TableChangeTest::expectedShapesChangeInPlace()
{
    compareBothWays();
}

void TableChangeTest::otherColumnsAreRebuilt_data()
{
    addColumns();
    QTest::newRow("a lookup table with an extra column, whose copy is refused")
        << Fixture{QString(), "data.db", {"alter table doctor add room text"}}
        << QStringList{"profile.db: table user changed in place",
                       "data.db: table department changed in place",
                       "data.db: table sex changed in place",
                       "data.db: table treatmentRoom changed in place",
                       "data.db: table diagnosis changed in place",
                       "data.db: table doctor rebuilt: its definition is not the older one that "
                       "the steps expect"}
        << 1;
    QTest::newRow("a lookup table without a column")
        << Fixture{QString(),
                   "data.db",
                   {"drop table sex", "create table sex(id integer primary key, abbr text)",
                    "insert into sex values(1, 'M')"}}
        << rebuilt("data.db: table sex rebuilt: its definition is not the older one that the "
                   "steps expect")
        << 0;
    QTest::newRow("a lookup table of another collation")
        << Fixture{QString(),
                   "data.db",
                   {"drop table sex",
                    "create table sex(id integer primary key, abbr text collate rtrim, name text)",
                    "insert into sex values(1, 'M', 'Male')"}}
        << rebuilt("data.db: table sex rebuilt: its definition is not the older one that the "
                   "steps expect")
        << 0;
    QTest::newRow("a lookup table whose name is computed from its abbreviation and stored")
        << Fixture{QString(),
                   "data.db",
                   {"drop table sex",
                    "create table sex(id integer primary key, abbr text, name text as ('sex ' || "
                    "abbr) stored)",
                    "insert into sex(id, abbr) values(1, 'M')"}}
        << rebuilt("data.db: table sex rebuilt: its definition is not the older one that the "
                   "steps expect")
        << 0;
    QTest::newRow("a lookup table whose id is no key, its rows numbered otherwise")
        << Fixture{QString(),
                   "data.db",
                   {"drop table sex", "create table sex(id integer, abbr text, name text)",
                    "insert into sex(rowid, id, abbr, name) values(10, 1, 'M', 'Male'), (20, 2, "
                    "'F', 'Female')"}}
        << rebuilt("data.db: table sex rebuilt: its definition is not the older one that the "
                   "steps expect")
        << 0;
}

void TableChangeTest::otherColumnsAreRebuilt()
{
    compareBothWays();
}

void TableChangeTest::otherIndexesOrTriggersAreRebuilt_data()
{
    addColumns();
    QTest::newRow("an index of the lab's own on a lookup table, which the rebuild drops")
        << Fixture{QString(), "data.db", {"create index doctorName on doctor(name)"}}
        << rebuilt("data.db: table doctor rebuilt: its definition is not the older one that the "
                   "steps expect")
        << 0;
    QTest::newRow("a trigger on a lookup table, which the rebuild drops")
        << Fixture{QString(),
                   "data.db",
                   {"create trigger keepOperator before delete on operator begin select 1; end"}}
        << rebuilt("data.db: table operator rebuilt: its definition is not the older one that "
                   "the steps expect")
        << 0;
    QTest::newRow("a lookup table that is not there")
        << Fixture{QString(), "data.db", {"drop table treatmentRoom"}}
        << rebuilt("data.db: table treatmentRoom rebuilt: there is no such table") << 0;
}

void TableChangeTest::otherIndexesOrTriggersAreRebuilt()
{
    compareBothWays();
}

void TableChangeTest::tablesThatOthersNameAreRebuilt_data()
{
    addColumns();
    QTest::newRow("a view that names user")
        << Fixture{QString(),
                   "profile.db",
                   {"create view administrators as select name from user where level > 5"}}
        << rebuilt("profile.db: table user rebuilt: a view or a trigger names it") << 0;
    QTest::newRow("a foreign key that refers to department")
        << Fixture{QString(),
                   "data.db",
                   {"create table ward(id integer primary key, departmentId integer references "
                    "department(id))"}}
        << rebuilt("data.db: table department rebuilt: a foreign key refers to it") << 0;
    QTest::newRow("a backup table left behind")
        << Fixture{QString(),
                   "data.db",
                   {"create table diagnosis_bak(id integer primary key, abbr text, name text)",
                    "insert into diagnosis_bak values(9, 'X', 'left behind')"}}
        << rebuilt("data.db: table diagnosis rebuilt: diagnosis_bak is there already") << 0;
    QTest::newRow("statistics of user")
        << Fixture{QString(), "profile.db", {"analyze"}}
        << rebuilt("profile.db: table user rebuilt: sqlite_stat1 describes it") << 0;
    QTest::newRow("a last key of user in sqlite_sequence")
        << Fixture{QString(),
                   "profile.db",
                   {"create table journal(id integer primary key autoincrement, text)",
                    "insert into journal values(null, 'x')",
                    "insert into sqlite_sequence values('user', 7)"}}
        << rebuilt("profile.db: table user rebuilt: sqlite_sequence holds its last key") << 0;
}

void TableChangeTest::tablesThatOthersNameAreRebuilt()
{
    compareBothWays();
}

// The new definition gives level a default, which a row that lacks the column would read.
void TableChangeTest::rowsWithoutALevelAreRebuilt_data()
{
    addColumns();
    QTest::newRow("users written before their table had the column level")
        << Fixture{QString(),
                   "profile.db",
                   {"drop table user",
                    "create table user(id integer primary key, name text unique, password text)",
                    "insert into user values(1, 'admin', 'x')",
                    "alter table user add level integer",
                    "insert into user values(2, 'lab1', 'y', 1)"}}
        << rebuilt("profile.db: table user rebuilt: rows without a value in level would read its "
                   "new default")
        << 0;
    QTest::newRow("a user whose level is null")
        << Fixture{QString(), "profile.db", {"update user set level = null where id = 7"}}
        << rebuilt("profile.db: table user rebuilt: rows without a value in level would read its "
                   "new default")
        << 0;
}

void TableChangeTest::rowsWithoutALevelAreRebuilt()
{
    compareBothWays();
}

void TableChangeTest::refusedWritableSchemaIsRebuilt_data()
{
    addColumns();
    QStringList ways{"profile.db: table user rebuilt: changing it in place failed: table "
                     "sqlite_master may not be modified"};
    for (const QString &table : lookupTables)
        ways << "data.db: table " + table
                + " rebuilt: changing it in place failed: table sqlite_master may not be modified";
    QTest::newRow("the version-0 samples") << Fixture() << ways << 0;
}

// Where SQLite's defensive mode keeps the schema from being written as a table.
void TableChangeTest::refusedWritableSchemaIsRebuilt()
{
    compareBothWays(DEFENSIVE_PATH);
}

QTEST_GUILESS_MAIN(TableChangeTest)
#include "tst_tablechange.moc"
