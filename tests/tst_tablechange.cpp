/*
 * Compares two ways of upgrading a table, changed in place or copied into a new one, by running
 * dbupdate on equal databases with and without the rebuild forced. Each data function gives rows
 * of a fixture, the log entries expected and a status, and its test function leaves the work to
 * compareBothWays. That calls runOn for two separate workspaces, and runOn prepares the databases,
 * runs the program twice and has resultOf turn the state after each run into a list of strings.
 * The two lists must be equal. Which way a table took is checked apart from them, in the log of
 * the first run without the forced rebuild, because resultOf strips those entries.
 */
#include "testsupport.h"

// A lookup table or user whose rows read under the new definition as their copy would gets it in
// place; any other table is rebuilt. Either way the run leaves the same databases, logs the same
// failure lines and tells the same outcome, and a second run finds the same: each fixture runs
// both ways, the second with the rebuild forced.
class TableChangeTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the rows of a test by its name with _data appended, so the two slots of a pair
    // have to be renamed together.
    void expectedShapesChangeInPlace_data();
    void expectedShapesChangeInPlace();
    void otherShapesChangeInPlace_data();
    void otherShapesChangeInPlace();
    void otherColumnsAreRebuilt_data();
    void otherColumnsAreRebuilt();
    void otherIndexesOrTriggersAreRebuilt_data();
    void otherIndexesOrTriggersAreRebuilt();
    void otherKindsOfTableAreRebuilt_data();
    void otherKindsOfTableAreRebuilt();
    void rowsWithoutALevelAreRebuilt_data();
    void rowsWithoutALevelAreRebuilt();
    void refusedWritableSchemaIsRebuilt_data();
    void refusedWritableSchemaIsRebuilt();
};

namespace {
// Statements run on one database of the version-0 samples before the runs.
struct Fixture
{
    // Empty for the version-0 samples; otherwise the middle of the sample files' names: "v1" loads
    // profile-v1.sql and data-v1.sql, while qc.sql is the same for all.
    QString sample;
    // Read only when there are statements, so a fixture without any may leave it empty.
    QString database;
    QStringList statements;
};
}
// QTest::addColumn and QFETCH need the type registered before their first use, and the macro has
// to stand at global scope, outside the unnamed namespace that holds Fixture.
Q_DECLARE_METATYPE(Fixture)

static void addColumns()
{
    QTest::addColumn<Fixture>("fixture");
    // The debug entries that tell the way each table took, without "Debug: ".
    QTest::addColumn<QStringList>("ways");
    // The status of the first run without the forced rebuild. The second run's status is not held
    // against it, only against that of the other workspace.
    QTest::addColumn<int>("status");
}

static const QStringList lookupTables
    = {"department", "sex", "treatmentRoom", "diagnosis", "doctor", "operator"};

// Seven entries, one for user and one for each lookup table. compareBothWays counts the log's
// entries too, so a row whose run stops early needs a shorter list of its own.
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
    // The third word is the table's name: "data.db: table sex rebuilt: ..." gives "sex", and the
    // entry with the same third word is replaced. The list keeps its seven entries; a name that is
    // not among them would leave it unchanged.
    const QString table = way.section(' ', 2, 2);
    for (QString &entry : ways) {
        if (entry.section(' ', 2, 2) == table)
            entry = way;
    }
    return ways;
}

// Inserts rows numbered by i from 1 up to rows: with 3000, the recursion adds i + 1 as long as i
// is below 3000, so 3000 is the last. The values are an SQL expression list that may use i. At
// least one row is inserted, even for 0, since the first select has no condition.
static QString manyRows(const QString &table, int rows, const QString &values)
{
    return "with recursive n(i) as (select 1 union all select i + 1 from n where i < "
        + QString::number(rows) + ") insert into " + table + " select " + values + " from n";
}

// What a user, an installer and the next program see of a run: the schema in its order, every
// row, the checks, the log and the JSON document.
static QStringList resultOf(Workspace &workspace, int status)
{
    // The status comes first because compareBothWays reads it with first().
    QStringList result{"status " + QString::number(status)};
    for (const QString &database : {"profile.db", "data.db", "qc.db"}) {
        // Reading by rowid keeps the order in which the schema's entries are stored, so that a way
        // which left them in another order would show. The column "sql is null" tells an entry
        // without a text, as automatic indexes have, from one whose text is empty.
        result << database
               << selectRows(workspace.path(database),
                             "select type, name, tbl_name, sql is null, sql from sqlite_schema "
                             "order by rowid")
               << databaseDump(workspace.path(database))
               << selectRows(workspace.path(database), "PRAGMA integrity_check");
    }
    QString log = withoutTimes(workspace.log());
    // These entries differ between the two ways by design, so they go, newline included, before
    // the comparison; compareBothWays checks them in the unstripped log. Failure lines stay, as
    // they have to be the same.
    log.remove(QRegularExpression("^Debug: [^\n]*: table \\w+ (changed in place|rebuilt: [^\n]*)\n",
                                  QRegularExpression::MultilineOption));
    log.remove(QRegularExpression("^Debug: dbupdate [^\n]* started [^\n]*\n",
                                  QRegularExpression::MultilineOption));
    // Durations change from run to run. Only one that ends its line is cut, such as " in 0.42 s";
    // the JSON document's are replaced below, "seconds":0.42 becoming "seconds":S, so that the key
    // itself is still compared.
    log.remove(QRegularExpression(" in \\d+\\.\\d\\d s$", QRegularExpression::MultilineOption));
    result << log.split('\n');
    result << QString::fromUtf8(workspace.output())
                  .replace(QRegularExpression("\"seconds\":[0-9.]+"), "\"seconds\":S");
    return result;
}

// The results of two runs in turn; the log of the first is kept.
static QStringList runOn(const Fixture &fixture, bool rebuild, const QString &preload,
                         Workspace &workspace, QString *firstLog)
{
    // On failure QCOMPARE returns without a value, which a function that returns a list cannot do,
    // so the checks stand in lambdas. A failure therefore ends the lambda alone: Qt Test records
    // it and runOn goes on.
    if (fixture.sample.isEmpty()) {
        [&] { QCOMPARE(workspace.loadVersion0Samples(), QString()); }();
    } else {
        // Each load gives an empty text when it succeeds, so a single comparison of the three
        // joined together covers them all and shows the message of whichever failed.
        [&] {
            QCOMPARE(workspace.loadSample("profile.db", "profile-" + fixture.sample + ".sql")
                         + workspace.loadSample("data.db", "data-" + fixture.sample + ".sql")
                         + workspace.loadSample("qc.db", "qc.sql"),
                     QString());
        }();
    }
    if (!fixture.statements.isEmpty())
        [&] { SQL_EXEC(workspace.path(fixture.database), fixture.statements); }();
    // The variable is set for both ways, so that a value inherited from the caller's environment
    // cannot force or prevent the rebuild. The environment has to be in place before the first run
    // and serves the second as well.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUPDATE_REBUILD_TABLES", rebuild ? "1" : "0");
    if (!preload.isEmpty())
        environment.insert("LD_PRELOAD", preload);
    workspace.setEnvironment(environment);
    // The run is an argument, so it has ended before resultOf reads anything. The log is copied
    // out before the second run, so that the entries counted later are those of the first run
    // alone.
    const QStringList first = resultOf(workspace, workspace.run({"--json", "update.log"}));
    *firstLog = QString::fromUtf8(workspace.log());
    return first + resultOf(workspace, workspace.run({"--json", "update.log"}));
}

// The checks in here return from this function only, not from the test that calls it, so a test
// should do nothing after the call that relies on them.
static void compareBothWays(const QString &preload = QString())
{
    QFETCH(Fixture, fixture);
    QFETCH(QStringList, ways);
    QFETCH(int, status);

    Workspace changed;
    QString log;
    const QStringList changedResult = runOn(fixture, false, preload, changed, &log);
    // Within this function the name hides the function rebuilt.
    Workspace rebuilt;
    QString rebuiltLog;
    const QStringList rebuiltResult = runOn(fixture, true, preload, rebuilt, &rebuiltLog);

    // Two runs that fail alike would pass the comparison of the lists, so the status is checked on
    // its own first.
    QCOMPARE(changedResult.first(), "status " + QString::number(status));
    QCOMPARE(changedResult, rebuiltResult);
    // The newlines on both sides make the whole entry match, so that a reason with more text after
    // it does not pass for the expected one.
    for (const QString &way : ways)
        QVERIFY2(log.contains("\nDebug: " + way + '\n'), qPrintable(way + " not in:\n" + log));
    // With each expected entry found above, an equal count means that no other table has an entry
    // and none has two. For an empty list of ways it demands that no table was touched.
    QCOMPARE(
        log.count(QRegularExpression("^Debug: \\S+: table ", QRegularExpression::MultilineOption)),
        ways.size());
}

void TableChangeTest::expectedShapesChangeInPlace_data()
{
    addColumns();
    QTest::newRow("the version-0 samples") << Fixture() << allChangedInPlace() << 0;
    // The row for i = 5 is 105, 'User 5', 'p5', 1. The names are all different and no level is
    // null, since either would call for a rebuild.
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
    // One entry only: the change in place fails on the unique names, the rebuild that follows is
    // refused for the same rows, and the run gives up before any table of data.db gets an entry.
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

// Puts another table in the place of the sample's. The insert names no columns, so the definition
// needs exactly three that can be written, and the values go in by position, whatever the columns
// are called.
static Fixture lookupTableAs(const QString &table, const QString &definition)
{
    return Fixture{QString(),
                   "data.db",
                   {"drop table " + table, definition,
                    "insert into " + table + " values(1, 'M', 'Male'), (2, 'F', 'Female')"}};
}

// Each of the rows is the inside of one values list, such as "1, 'admin', 'x', 9", with as many
// values as the definition has columns.
static Fixture usersAs(const QString &definition, const QStringList &rows)
{
    QStringList statements{"drop table user", definition};
    for (const QString &row : rows)
        statements << "insert into user values(" + row + ")";
    return Fixture{QString(), "profile.db", statements};
}

// This text is also put between single quotes in an update of sqlite_schema, so it must not hold
// any itself.
static const QString usersOfFourValues
    = "create table user(id integer primary key, name text unique, password text, level integer)";

// A foreign key, a view or a trigger that names a table is left as it is by both ways, and so are
// a table's statistics and its last key; SQLite matches names without regard to letter case.
void TableChangeTest::otherShapesChangeInPlace_data()
{
    addColumns();
    // The new columns have no default, so the patients already there hold null in them, which
    // refers to no row.
    QStringList references;
    for (const QString &table : lookupTables)
        references << "alter table patient add column " + table + "Id integer references " + table
                + "(id)";
    QTest::newRow("a foreign key of patient to each lookup table")
        << Fixture{QString(), "data.db", references} << allChangedInPlace() << 0;
    QTest::newRow("a foreign key of a table of the lab's own to department")
        << Fixture{QString(),
                   "data.db",
                   {"create table ward(id integer primary key, departmentId integer references "
                    "department(id))",
                    "insert into ward values(1, 1)"}}
        << allChangedInPlace() << 0;
    // The trigger belongs to patient and only names operator in its body. A trigger on a lookup
    // table itself calls for a rebuild, as the row with keepOperator shows.
    QTest::newRow("a view and a trigger of patient that name the lookup tables")
        << Fixture{QString(),
                   "data.db",
                   {"create view patientNames as select p.name, s.name, d.name from patient p "
                    "join sex s on s.id = p.sex join doctor d on d.id = p.doctor",
                    "create trigger forgetOperators after delete on patient begin delete from "
                    "operator where id = old.operator; end"}}
        << allChangedInPlace() << 0;
    QTest::newRow("a view that names user")
        << Fixture{QString(),
                   "profile.db",
                   {"create view administrators as select name from user where level > 5"}}
        << allChangedInPlace() << 0;
    // The second user's null does not matter here: with the old default 0 as well, a record that
    // lacks a level reads 0 before and after the change.
    QTest::newRow("levels that default to 0, as the new definition's")
        << usersAs("create table user(id integer primary key, name text unique, password text, "
                   "level integer default 0)",
                   {"1, 'admin', 'x', 9", "2, 'lab1', 'y', null"})
        << allChangedInPlace() << 0;
    // Both records hold a level of their own, 9 and 1, so the change from 5 to another default
    // alters nothing that is read.
    QTest::newRow("levels that default to 5, which no row reads")
        << usersAs("create table user(id integer primary key, name text unique, password text, "
                   "level integer default 5)",
                   {"1, 'admin', 'x', 9", "2, 'lab1', 'y', 1"})
        << allChangedInPlace() << 0;
    // SQLite gives varchar(40) and clob the affinity of text, and int that of integer. The text
    // '9' and the number 1.0 are therefore stored as the integers 9 and 1 already, as the copy
    // would store them.
    QTest::newRow("levels declared int, names varchar, of the same affinities")
        << usersAs("create table user(id integer primary key, name varchar(40) unique, password "
                   "clob, level int)",
                   {"1, 'admin', 'x', '9'", "2, 'lab1', 'y', 1.0"})
        << allChangedInPlace() << 0;
    QTest::newRow("columns named in other letter case")
        << lookupTableAs("sex", "create table sex(ID integer primary key, ABBR text, Name text)")
        << allChangedInPlace() << 0;
    QTest::newRow("a lookup table of another collation")
        << lookupTableAs("sex",
                         "create table sex(id integer primary key, abbr text collate rtrim, "
                         "name text)")
        << allChangedInPlace() << 0;
    // lookupTableAs would not do, as it inserts three values. SQLite reads a column missing at the
    // end of a record as that column's default, so the records can stay as they are.
    QTest::newRow("a lookup table without its last column")
        << Fixture{QString(),
                   "data.db",
                   {"drop table sex", "create table sex(id integer primary key, abbr text)",
                    "insert into sex values(1, 'M')"}}
        << allChangedInPlace() << 0;
    QTest::newRow("a lookup table with checks and foreign keys of its own")
        << lookupTableAs("sex",
                         "create table sex(id integer primary key check (id > 0), abbr text not "
                         "null, name text references patient(name))")
        << allChangedInPlace() << 0;
    // The analyze has to come first, since it creates sqlite_stat1, to which the row for user_bak
    // is then added.
    QTest::newRow("statistics of every table, and of a user_bak dropped long ago")
        << Fixture{QString(),
                   "profile.db",
                   {"analyze", "insert into sqlite_stat1 values('user_bak', null, '3')"}}
        << allChangedInPlace() << 0;
    // SQLite creates sqlite_sequence along with the first AUTOINCREMENT table, so journal is
    // needed before a row for user can be written there.
    QTest::newRow("a last key of user in sqlite_sequence, though user has no AUTOINCREMENT")
        << Fixture{QString(),
                   "profile.db",
                   {"create table journal(id integer primary key autoincrement, text)",
                    "insert into journal values(null, 'x')",
                    "insert into sqlite_sequence values('user', 7)"}}
        << allChangedInPlace() << 0;
    QTest::newRow("users with AUTOINCREMENT")
        << usersAs("create table user(id integer primary key autoincrement, name text unique, "
                   "password text, level integer)",
                   {"1, 'admin', 'x', 9", "20, 'lab1', 'y', 1"})
        << allChangedInPlace() << 0;
    QTest::newRow("a schema row named User whose text says user")
        << Fixture{QString(),
                   "profile.db",
                   {"PRAGMA writable_schema=ON",
                    "update sqlite_schema set name = 'User', tbl_name = 'User' "
                    "where type = 'table' and name = 'user'"}}
        << allChangedInPlace() << 0;
    QTest::newRow("a schema row named SEX whose text says sex")
        << Fixture{QString(),
                   "data.db",
                   {"PRAGMA writable_schema=ON",
                    "update sqlite_schema set name = 'SEX', tbl_name = 'SEX' where name = 'sex'"}}
        << allChangedInPlace() << 0;
    QTest::newRow("the index of user's names in the schema for the table USER")
        << Fixture{QString(),
                   "profile.db",
                   {"PRAGMA writable_schema=ON",
                    "update sqlite_schema set tbl_name = 'USER' "
                    "where name = 'sqlite_autoindex_user_1'"}}
        << allChangedInPlace() << 0;
    QTest::newRow("the index of user's names in the schema as SQLITE_AUTOINDEX_USER_1")
        << Fixture{QString(),
                   "profile.db",
                   {"PRAGMA writable_schema=ON",
                    "update sqlite_schema set name = 'SQLITE_AUTOINDEX_USER_1' "
                    "where name = 'sqlite_autoindex_user_1'"}}
        << allChangedInPlace() << 0;
}

void TableChangeTest::otherShapesChangeInPlace()
{
    compareBothWays();
}

void TableChangeTest::otherColumnsAreRebuilt_data()
{
    addColumns();
    // The list ends at doctor: its rebuild fails, the run ends with status 1, and operator, which
    // would come next, gets no entry.
    QTest::newRow("a lookup table with an extra column, whose copy is refused")
        << Fixture{QString(), "data.db", {"alter table doctor add room text"}}
        << QStringList{"profile.db: table user changed in place",
                       "data.db: table department changed in place",
                       "data.db: table sex changed in place",
                       "data.db: table treatmentRoom changed in place",
                       "data.db: table diagnosis changed in place",
                       "data.db: table doctor rebuilt: it has columns that the new definition "
                       "lacks"}
        << 1;
    // By position, the first row gets the name 'M' and the abbreviation 'Male'. Changed in place,
    // the record's second value would be read as the abbreviation, turning 'Male' into 'M'.
    QTest::newRow("a lookup table whose columns come in another order")
        << lookupTableAs("sex", "create table sex(id integer primary key, name text, abbr text)")
        << rebuilt("data.db: table sex rebuilt: its column name is not the new definition's "
                   "column 2")
        << 0;
    // The old records hold the text '9', where the copy stores the integer 9. The value 'none' is
    // no number and stays text even in an integer column.
    QTest::newRow("levels declared as text, which the copy stores as integers")
        << usersAs("create table user(id integer primary key, name text unique, password text, "
                   "level text)",
                   {"1, 'admin', 'x', '9'", "2, 'lab1', 'y', '1'", "3, 'lab2', 'z', 'none'"})
        << rebuilt("profile.db: table user rebuilt: its column level has another type affinity")
        << 0;
    // The type number has numeric affinity, yet 'M' and 'F' stay text in it. The declared affinity
    // alone decides on the rebuild, not the values.
    QTest::newRow("abbreviations declared as numbers")
        << lookupTableAs("sex", "create table sex(id integer primary key, abbr number, name text)")
        << rebuilt("data.db: table sex rebuilt: its column abbr has another type affinity") << 0;
    // SQLite accepts no value for a generated column, so the insert names the other two instead of
    // going through lookupTableAs; the name stored is 'sex M'.
    QTest::newRow("a lookup table whose name is computed from its abbreviation and stored")
        << Fixture{QString(),
                   "data.db",
                   {"drop table sex",
                    "create table sex(id integer primary key, abbr text, name text as ('sex ' || "
                    "abbr) stored)",
                    "insert into sex(id, abbr) values(1, 'M')"}}
        << rebuilt("data.db: table sex rebuilt: its column name is generated") << 0;
    // As an integer primary key, id would be read from the rowid, so a change in place would turn
    // the ids 1 and 2 into 10 and 20.
    QTest::newRow("a lookup table whose id is no key, its rows numbered otherwise")
        << Fixture{QString(),
                   "data.db",
                   {"drop table sex", "create table sex(id integer, abbr text, name text)",
                    "insert into sex(rowid, id, abbr, name) values(10, 1, 'M', 'Male'), (20, 2, "
                    "'F', 'Female')"}}
        << rebuilt("data.db: table sex rebuilt: its rowid is not the new definition's integer "
                   "primary key")
        << 0;
    // The rows are written with id 2 first, so that rowid 1 belongs to id 2 and rowid 2 to id 1.
    // In the order of lookupTableAs the two numbers would agree, and a wrong change in place would
    // go unnoticed.
    QTest::newRow("a lookup table whose id is an INTEGER PRIMARY KEY DESC, which is no rowid")
        << Fixture{QString(),
                   "data.db",
                   {"drop table sex",
                    "create table sex(id integer primary key desc, abbr text, name text)",
                    "insert into sex values(2, 'F', 'Female'), (1, 'M', 'Male')"}}
        << rebuilt("data.db: table sex rebuilt: its rowid is not the new definition's integer "
                   "primary key")
        << 0;
    // Only the type name INTEGER makes a primary key the rowid; with int it gets an index of its
    // own. The rows are again written in the reverse order of their ids.
    QTest::newRow("a lookup table whose id is declared int, which is no rowid")
        << Fixture{QString(),
                   "data.db",
                   {"drop table sex", "create table sex(id int primary key, abbr text, name text)",
                    "insert into sex values(2, 'F', 'Female'), (1, 'M', 'Male')"}}
        << rebuilt("data.db: table sex rebuilt: its rowid is not the new definition's integer "
                   "primary key")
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
        << rebuilt("data.db: table doctor rebuilt: it has an index of its own, which the rebuild "
                   "drops")
        << 0;
    QTest::newRow("a trigger on a lookup table, which the rebuild drops")
        << Fixture{QString(),
                   "data.db",
                   {"create trigger keepOperator before delete on operator begin select 1; end"}}
        << rebuilt("data.db: table operator rebuilt: it has a trigger, which the rebuild drops")
        << 0;
    // The unique constraint brings an automatic index, which the schema holds without a text of
    // its own, so it counts as one of the constraint's, not as one made by the lab.
    QTest::newRow("unique abbreviations, whose index the new definition has not")
        << lookupTableAs("department",
                         "create table department(id integer primary key, abbr text unique, "
                         "name text)")
        << rebuilt("data.db: table department rebuilt: its constraints have other indexes than "
                   "the new definition's")
        << 0;
    QTest::newRow("a lookup table that is not there")
        << Fixture{QString(), "data.db", {"drop table treatmentRoom"}}
        << rebuilt("data.db: table treatmentRoom rebuilt: there is no such table") << 0;
    QTest::newRow("a backup table left behind")
        << Fixture{QString(),
                   "data.db",
                   {"create table diagnosis_bak(id integer primary key, abbr text, name text)",
                    "insert into diagnosis_bak values(9, 'X', 'left behind')"}}
        << rebuilt("data.db: table diagnosis rebuilt: diagnosis_bak is there already") << 0;
}

void TableChangeTest::otherIndexesOrTriggersAreRebuilt()
{
    compareBothWays();
}

void TableChangeTest::otherKindsOfTableAreRebuilt_data()
{
    addColumns();
    QTest::newRow("a lookup table WITHOUT ROWID")
        << lookupTableAs("sex",
                         "create table sex(id integer primary key, abbr text, name text) "
                         "without rowid")
        << rebuilt("data.db: table sex rebuilt: it is WITHOUT ROWID, STRICT or virtual") << 0;
    QTest::newRow("a STRICT lookup table")
        << lookupTableAs("sex",
                         "create table sex(id integer primary key, abbr text, name text) strict")
        << rebuilt("data.db: table sex rebuilt: it is WITHOUT ROWID, STRICT or virtual") << 0;
}

void TableChangeTest::otherKindsOfTableAreRebuilt()
{
    compareBothWays();
}

// The new definition gives level a default, which a row that lacks the column would read; the
// older way of dropping a column leaves values past the older ones, which hide would read.
void TableChangeTest::rowsWithoutALevelAreRebuilt_data()
{
    addColumns();
    // The order of the statements matters: the first user's record is written with three values
    // and reads its level as null, which the new default would turn into 0. The second holds its
    // own level, 1.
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
    // A stored null and a value that the record lacks both read as null, so this user counts as
    // one without a level.
    QTest::newRow("a user whose level is null")
        << Fixture{QString(), "profile.db", {"update user set level = null where id = 7"}}
        << rebuilt("profile.db: table user rebuilt: rows without a value in level would read its "
                   "new default")
        << 0;
    // The first user's record lacks the column and reads 5 by the old default; under the new one
    // it would read 0.
    QTest::newRow("users written before their table had a level that defaults to 5")
        << Fixture{QString(),
                   "profile.db",
                   {"drop table user",
                    "create table user(id integer primary key, name text unique, password text)",
                    "insert into user values(1, 'admin', 'x')",
                    "alter table user add level integer default 5",
                    "insert into user values(2, 'lab1', 'y', 1)"}}
        << rebuilt("profile.db: table user rebuilt: rows without a value in level would read its "
                   "new default")
        << 0;
    // The user has a level of its own, 9, so it is the default alone that calls for the rebuild:
    // it is no constant that could be compared with a level.
    QTest::newRow("levels whose default is the time of the row's writing")
        << usersAs("create table user(id integer primary key, name text unique, password text, "
                   "level integer default current_timestamp)",
                   {"1, 'admin', 'x', 9"})
        << rebuilt("profile.db: table user rebuilt: rows without a value in level would read its "
                   "new default")
        << 0;
    // The rows are written with five values before the schema's text is cut to four columns, which
    // leaves the records as they were. Read in place, the fifth value of 'Service', 7, would turn
    // up as its hide.
    QTest::newRow("users whose records hold a fifth value, left by dropping hide from the schema")
        << Fixture{QString(),
                   "profile.db",
                   {"drop table user",
                    "create table user(id integer primary key, name text unique, password text, "
                    "level integer, hide integer)",
                    "insert into user values(1, 'admin', 'x', 9, 1), (2, 'Service', 'y', 5, 7), "
                    "(7, 'lab1', null, 1, null), (8, 'lab2', 'z', 1, 0)",
                    "PRAGMA writable_schema=ON",
                    "update sqlite_schema set sql = '" + usersOfFourValues
                        + "' where name = 'user'"}}
        << rebuilt("profile.db: table user rebuilt: changing it in place failed: rows hold values "
                   "in the new columns, past the older ones")
        << 0;
}

void TableChangeTest::rowsWithoutALevelAreRebuilt()
{
    compareBothWays();
}

void TableChangeTest::refusedWritableSchemaIsRebuilt_data()
{
    addColumns();
    // All seven tables fail to change in place and are rebuilt instead, and the status is still 0:
    // a refused change in place does not fail the run.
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
    // The library is preloaded in both workspaces, so the forced rebuild runs under the same
    // restriction.
    compareBothWays(DEFENSIVE_PATH);
}

// The moc file has to be included after the class, since Q_OBJECT stands in a source file here and
// the generated code needs the full definition.
QTEST_GUILESS_MAIN(TableChangeTest)
#include "tst_tablechange.moc"
