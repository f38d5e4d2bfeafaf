/*
 * Runs the operations that the updaters share against small SQLite files: reading the version,
 * executing one statement, renaming a table and copying a table's rows. A test builds its tables
 * first, opens the file through OpenedUpdater, calls an operation, then compares its result, the
 * messages logged and the rows left in the file. The messages reach the tests through one global
 * list, filled by a Qt message handler that init() installs. Tests that look at an operation's own
 * messages clear that list after the open and before the call. Most copy tests force a refusal,
 * since the slower copy row by row runs only after the copy of all rows at once has failed.
 */
#include "reporter.h"
#include "testsupport.h"
#include "updatedata.h"
#include "updateprofile.h"
#include "updateqc.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlField>

#include <sqlite3.h>

namespace {
// An updater without steps of its own, which opens the operations to the test.
class TestUpdater : public UpdateBase
{
public:
    explicit TestUpdater(DatabaseTurn &turn) : UpdateBase(turn, nullptr) { }
    bool update() override
    {
        // The empty body succeeds at once, so a false result comes from what surrounds it, such as
        // a file that cannot be opened.
        return runInTransaction({}, [] { return true; });
    }
    using UpdateBase::copyRows;
    using UpdateBase::exec;
    using UpdateBase::renameTable;
};

// A turn that tells its events to nobody, and the updater it opens the file for.
struct OpenedUpdater
{
    explicit OpenedUpdater(const QString &fileName)
        : turn(fileName, false, 5, nullptr, silent), updater(turn)
    { }
    // The order of these three members matters: they are built from top to bottom and destroyed
    // from bottom to top. The turn takes the reporter and the updater takes the turn, so each must
    // be built before the one that uses it and outlive it.
    Reporter silent;
    DatabaseTurn turn;
    TestUpdater updater;
};

// Holds every message since the last clear(), of whatever type, because the handler ignores the
// type. A stray debug message would therefore also break a test that compares the whole list.
QStringList warnings;

void collectWarning(QtMsgType, const QMessageLogContext &, const QString &message)
{
    warnings << message;
}

// An SQL function that passes its second argument through, but fails with an I/O error when it
// sees the name "b" for the second time: on the copy row by row, after the copy at once was
// refused. So the database fails while the copy reads its rows.
int callsForB = 0;
void failOnSecondB(sqlite3_context *context, int, sqlite3_value **values)
{
    // The text is null for an SQL NULL, so it is tested before the comparison. The counter stands
    // last in the condition and so goes up for the name "b" alone: with rows a, b, A, the first
    // copy brings it to 1 and the second copy's b to 2, which fails.
    const auto text = reinterpret_cast<const char *>(sqlite3_value_text(values[1]));
    if (text && qstrcmp(text, "b") == 0 && ++callsForB == 2)
        sqlite3_result_error_code(context, SQLITE_IOERR);
    else
        sqlite3_result_value(context, values[1]);
}

// Builds a record from "name=value" strings. The name ends at the first equals sign and the value
// is all that follows it, so "V=changed" gives field V with the text "changed". An empty list
// gives a record without fields.
QSqlRecord fields(const QStringList &nameValuePairs)
{
    QSqlRecord record;
    for (const QString &pair : nameValuePairs) {
        QSqlField field(pair.section('=', 0, 0));
        field.setValue(pair.section('=', 1));
        record.append(field);
    }
    return record;
}
}

class UpdateBaseTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each test function and again around each of its
    // data rows, so every row starts with its own workspace and an empty list of messages.
    void init();
    void cleanup();

    void versionRead_data();
    void versionRead();
    void unopenableFileIsReported();
    void failureLineLayout_data();
    void failureLineLayout();
    void renameFailureNamesTheFramework();
    void copyRows_data();
    void copyRows();
    void rowByRowMapsEachValueByItsName_data();
    void rowByRowMapsEachValueByItsName();
    void refusedRowIsNamedByItsKey_data();
    void refusedRowIsNamedByItsKey();
    void refusedRowNearTheEndOfALargeTable();
    void faultWhileCopyingRowByRowStopsTheUpdate();
    void updatersAreMetaObjects_data();
    void updatersAreMetaObjects();

private:
    Workspace *m_workspace = nullptr;
    // The folder to return to, which must be noted before init() changes the current one.
    QString m_previousFolder;
};

void UpdateBaseTest::init()
{
    m_workspace = new Workspace;
    m_previousFolder = QDir::currentPath();
    // The tests use relative names such as "test.db", which must land in the workspace. The short
    // names also appear as they are in the messages compared.
    QDir::setCurrent(m_workspace->path("."));
    warnings.clear();
    // Installed last, so that messages from setting up the workspace are not collected.
    qInstallMessageHandler(collectWarning);
}

void UpdateBaseTest::cleanup()
{
    qInstallMessageHandler(nullptr);
    // The process leaves the workspace's folder before the workspace is deleted, so that it never
    // stands in a folder that may be gone.
    QDir::setCurrent(m_previousFolder);
    delete m_workspace;
}

// Version 0 stands for a missing table, an empty table and text that is no number alike. A number
// stored as text counts as that number, and a negative one is passed on unchanged rather than
// raised to 0.
void UpdateBaseTest::versionRead_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<int>("version");

    QTest::newRow("no version table") << QStringList{"create table other(x)"} << 0;
    QTest::newRow("version table without a row")
        << QStringList{"create table version(version integer)"} << 0;
    QTest::newRow("version 2") << QStringList{"create table version(version integer)",
                                              "insert into version values(2)"}
                               << 2;
    QTest::newRow("two rows, the first counts")
        << QStringList{"create table version(version integer)", "insert into version values(1)",
                       "insert into version values(2)"}
        << 1;
    QTest::newRow("version stored as text")
        << QStringList{"create table version(version)", "insert into version values('2')"} << 2;
    QTest::newRow("version text that is no number")
        << QStringList{"create table version(version)", "insert into version values('abc')"} << 0;
    QTest::newRow("negative version")
        << QStringList{"create table version(version integer)", "insert into version values(-3)"}
        << -3;
}

void UpdateBaseTest::versionRead()
{
    QFETCH(QStringList, setup);
    QFETCH(int, version);

    SQL_EXEC("test.db", setup);
    OpenedUpdater opened("test.db");
    TestUpdater &updater = opened.updater;
    // The version is asked for after update() has run, which must succeed even where the version
    // table is missing.
    QVERIFY(updater.update());
    QCOMPARE(updater.version(), version);
}

void UpdateBaseTest::unopenableFileIsReported()
{
    OpenedUpdater opened("missing/test.db");
    TestUpdater &updater = opened.updater;
    QVERIFY(!updater.update());
    QCOMPARE(updater.version(), 0);
    // The list must hold an entry equal to this whole text, so the name as given, the reason and
    // the system's error are all checked.
    QVERIFY2(warnings.contains(
                 "Can't open missing/test.db: it could not be created (No such file or directory)"),
             qPrintable(warnings.join('\n')));
    // The failed open must not create the folder that was missing either.
    QVERIFY(!QFileInfo::exists("missing"));
}

// The layout is the caller's name, its number in brackets, two spaces after the colon, SQLite's
// text followed by Qt's, then the statement between square brackets and a closing space. Line
// breaks and tabs inside a statement stay as they are, so such an entry covers several lines of
// the log.
void UpdateBaseTest::failureLineLayout_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("line");

    QTest::newRow("one line")
        << "select * from nowhere"
        << "tester ( 42 ):  no such table: nowhere Unable to execute statement : [ select * from nowhere ] ";
    QTest::newRow("statement over several lines")
        << "create table version(\n\tversion integer)"
        << "tester ( 42 ):  table version already exists Unable to execute statement : [ create table version(\n\tversion integer) ] ";
}

void UpdateBaseTest::failureLineLayout()
{
    QFETCH(QString, sql);
    QFETCH(QString, line);

    SQL_EXEC("test.db", {"create table version(version integer)"});
    OpenedUpdater opened("test.db");
    TestUpdater &updater = opened.updater;
    // Drops whatever the open logged, so that the comparison below sees the messages of this one
    // statement.
    warnings.clear();
    // A statement that SQLite refuses is logged, yet exec() still returns true. The result
    // therefore does not tell whether the statement worked.
    QVERIFY(updater.exec(sql, "tester", 42));
    QCOMPARE(warnings, QStringList{line});
}

void UpdateBaseTest::renameFailureNamesTheFramework()
{
    OpenedUpdater opened("test.db");
    TestUpdater &updater = opened.updater;
    warnings.clear();
    // Renaming a table that is not there is logged but does not count as a failure.
    QVERIFY(updater.renameTable("missing", "missing_bak"));
    QCOMPARE(warnings.size(), 1);
    // The number after the name is a place in the framework's source and changes with it, so the
    // test checks the text before and after it instead of the whole line.
    QVERIFY2(warnings.first().startsWith("updatebase ( "), qPrintable(warnings.first()));
    QVERIFY(warnings.first().endsWith(" : [ alter table missing rename to missing_bak ] "));
}

// In each row, "copied" is the result expected of the copy at once, "check" is the query run on
// the file afterwards and "targetRows" its rows with columns joined by a bar. An empty "logged"
// demands that no message at all appears; otherwise it is a part of the one failure line.
void UpdateBaseTest::copyRows_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("droppedColumns");
    QTest::addColumn<QStringList>("extraFields");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QStringList>("targetRows");
    QTest::addColumn<QString>("logged");
    // Whether the case also runs with a last source row that the target refuses: the copy of all
    // rows at once is then refused, and the copy row by row copies the rows before that one.
    QTest::addColumn<bool>("alsoRowByRow");

    const QString target = "create table target(id integer primary key, name text unique, v)";
    const QString threeRows = "insert into source values(1, 'a', 10), (2, 'b', 20), (3, 'c', 30)";
    const QString source = "create table source(id integer primary key, name text, v)";
    const QString all = "select * from target order by id";

    QTest::newRow("every row with its key")
        << QStringList{target, source, threeRows} << QStringList() << QStringList() << true << all
        << QStringList{"1|a|10", "2|b|20", "3|c|30"} << QString() << true;
    // Column v has no declared type in either table, so SQLite converts nothing on insert: the
    // text '2' must arrive as text and not as the integer 2.
    QTest::newRow("nulls and storage classes kept")
        << QStringList{target, source,
                       "insert into source values(1, 'i', 42), (2, 'r', 2.5), (3, 't', '2'), "
                       "(4, 'b', x'00ff'), (5, null, null)"}
        << QStringList() << QStringList() << true
        << "select id, typeof(name), typeof(v), quote(v) from target order by id"
        << QStringList{"1|text|integer|42", "2|text|real|2.5", "3|text|text|'2'",
                       "4|text|blob|X'00FF'", "5|null|null|NULL"}
        << QString() << true;
    QTest::newRow("empty source") << QStringList{target, source} << QStringList() << QStringList()
                                  << true << all << QStringList() << QString() << true;
    // A table that does not exist has nothing to copy: the failed look at it is logged, the result
    // is still true and the target keeps its row.
    QTest::newRow("missing source")
        << QStringList{target, "insert into target values(7, 'kept', 1)"} << QStringList()
        << QStringList() << true << all << QStringList{"7|kept|1"}
        << "[ select * from \"source\" ] " << false;
    // Here the source exists as a view whose table is gone. The statement logged is the same as
    // for a missing source, but the result must be false, or rows that could not be read would
    // pass for copied.
    QTest::newRow("source that exists but cannot be read")
        << QStringList{target, "create table gone(x)", "create view source as select * from gone",
                       "drop table gone"}
        << QStringList() << QStringList() << false << all << QStringList()
        << "[ select * from \"source\" ] " << false;
    // The json() of the third row fails while the source is read, so the line logged names the
    // select and not an insert. Rows 1 and 2 come from the copy row by row, which got that far
    // before the same error.
    QTest::newRow("source whose reading fails midway")
        << QStringList{target, "create table rows(id integer primary key, v)",
                       "insert into rows values(1, '[1]'), (2, '[2]'), (3, 'not json')",
                       "create view source as select id, 'n' || id as name, json(v) as v from rows"}
        << QStringList() << QStringList() << false << all << QStringList{"1|n1|[1]", "2|n2|[2]"}
        << "[ select \"id\", \"name\", \"v\" from \"source\" ] " << false;
    // Row 2 clashes with the name "b" already in the target. Row 1 stays, and row 3 is not tried
    // although the target would accept it.
    QTest::newRow("refused insert midway keeps the rows before it")
        << QStringList{target, source, threeRows, "insert into target values(9, 'b', 0)"}
        << QStringList() << QStringList() << false << all << QStringList{"1|a|10", "9|b|0"}
        << "UNIQUE constraint failed: target.name" << false;
    QTest::newRow("target without a column of the source")
        << QStringList{"create table target(id integer primary key, v)", source, threeRows}
        << QStringList() << QStringList() << false << all << QStringList()
        << "has no column named name" << false;
    // "NAME" drops the column name, which is then null in the target, and "unknown" matches no
    // column and is passed over without a message.
    QTest::newRow("dropped columns matched without regard to letter case")
        << QStringList{"create table target(id integer primary key, name text, v)", source,
                       threeRows}
        << QStringList{"NAME", "unknown"} << QStringList() << true << all
        << QStringList{"1||10", "2||20", "3||30"} << QString() << true;
    // Field V matches column v regardless of letter case and replaces its value 10. Adding it as a
    // further column would name v twice in the insert.
    QTest::newRow("extra field changes a column in place")
        << QStringList{target, source, "insert into source values(1, 'a', 10)"} << QStringList()
        << QStringList{"V=changed"} << true << all << QStringList{"1|a|changed"} << QString()
        << true;
    QTest::newRow("extra field appended")
        << QStringList{"create table target(id integer primary key, name text, v, note)", source,
                       "insert into source values(1, 'a', 10)"}
        << QStringList() << QStringList{"note=added"} << true << all << QStringList{"1|a|10|added"}
        << QString() << true;
    // The drop applies to the source's columns and not to the extra fields, so the name "a" is
    // left out and "again" is written in its place.
    QTest::newRow("dropped column comes back as extra field")
        << QStringList{target, source, "insert into source values(1, 'a', 10)"}
        << QStringList{"name"} << QStringList{"name=again"} << true << all
        << QStringList{"1|again|10"} << QString() << true;
    // With every column dropped there is no insert to build, so the copy fails with a line of its
    // own.
    QTest::newRow("row left with no field")
        << QStringList{target, source, "insert into source values(1, 'a', 10)"}
        << QStringList{"id", "name", "v"} << QStringList() << false << all << QStringList()
        << "):  no column is left to copy : [ " << false;
    // The failure line shows the constraint and the statement, neither of which holds a value of
    // the row. copyRows() checks that no message contains the password.
    QTest::newRow("refused row holding a password stays out of the log")
        << QStringList{"create table target(id integer primary key, name text unique, v)",
                       "create table source(id integer primary key, name text, v)",
                       "insert into source values(1, 'admin', 'hunter2-secret')",
                       "insert into target values(5, 'admin', 'other')"}
        << QStringList() << QStringList() << false << all << QStringList{"5|admin|other"}
        << "UNIQUE constraint failed: target.name" << false;
    // The bytes C4 E3 BA C3 are not valid UTF-8, and decoding them into a QString would replace
    // them. The check asks for hex() so that reading the result back cannot hide such a change.
    QTest::newRow("text that is no UTF-8 and blobs kept byte for byte")
        << QStringList{target, source,
                       "insert into source values(1, cast(x'c4e3bac3' as text), x''), "
                       "(2, cast(x'ff00fe' as text), x'00ff')"}
        << QStringList() << QStringList() << true
        << "select id, typeof(name), hex(name), typeof(v), hex(v) from target order by id"
        << QStringList{"1|text|C4E3BAC3|blob|", "2|text|FF00FE|blob|00FF"} << QString() << false;
    // These names contain the characters that end an identifier, stand for a bound value or start
    // a comment. They must be quoted, with a quote inside doubled (a"b is written "a""b"), or they
    // would change the statement itself.
    QTest::newRow("column names holding brackets, quotes and comment marks")
        << QStringList{"create table target(id integer primary key, \"[hide]) select ?,?,?,?,? "
                       "where 0 --\" text, \"a\"\"b\")",
                       "create table source(id integer primary key, \"[hide]) select ?,?,?,?,? "
                       "where 0 --\" text, \"a\"\"b\")",
                       "insert into source values(1, 'x', 'y'), (2, null, 3)"}
        << QStringList() << QStringList() << true << all << QStringList{"1|x|y", "2||3"}
        << QString() << true;
    // In a table without a column of that name, SQLite takes rowid for the row's own key, so the
    // value 1001 could end up as a key. The copy must refuse the column instead and leave the
    // target empty.
    QTest::newRow("source column named rowid refused")
        << QStringList{target, "create table source(id integer primary key, name text, v, rowid)",
                       "insert into source values(1, 'a', 10, 1001)"}
        << QStringList() << QStringList() << false << all << QStringList()
        << "table target has no column named rowid : [ INSERT INTO \"target\" (\"id\", \"name\", "
           "\"v\", \"rowid\") VALUES (?, ?, ?, ?) ] "
        << false;
}

void UpdateBaseTest::copyRows()
{
    QFETCH(QStringList, setup);
    QFETCH(QStringList, droppedColumns);
    QFETCH(QStringList, extraFields);
    QFETCH(bool, copied);
    QFETCH(QString, check);
    QFETCH(QStringList, targetRows);
    QFETCH(QString, logged);
    QFETCH(bool, alsoRowByRow);

    // The added row has an id above all others in the setups, so it is read last. The trigger
    // refuses it in the target, which makes the copy at once fail as a whole.
    const QStringList lastRowRefused
        = {"create trigger refuseLast before insert on target when new.id = 1000000 "
           "begin select raise(abort, 'last row refused'); end",
           "insert into source(id) values(1000000)"};
    for (const bool rowByRow : {false, true}) {
        if (rowByRow && !alsoRowByRow)
            continue;
        // Each pass has its own file, so the second does not start with rows that the first one
        // copied.
        const QString file = rowByRow ? "rowbyrow.db" : "atonce.db";
        SQL_EXEC(file, rowByRow ? setup + lastRowRefused : setup);
        {
            OpenedUpdater opened(file);
            TestUpdater &updater = opened.updater;
            warnings.clear();
            // The pass with the refused last row must return false even though all the other rows
            // are copied.
            QCOMPARE(updater.copyRows("target", "source", fields(extraFields), droppedColumns),
                     copied && !rowByRow);
        }
        // Both passes expect the same rows: with a, b and c in the source, the second pass copies
        // these three and then stops at row 1000000. The updater and its turn have ended by now,
        // so this reads what they left in the file.
        QCOMPARE(selectRows(file, check), targetRows);
        const QString expectedLine = rowByRow ? "last row refused" : logged;
        // The driver may add a warning of its own; the framework writes one failure line at most.
        const QStringList failureLines
            = warnings.filter(QRegularExpression("^updatebase \\( \\d+ \\):  "));
        if (expectedLine.isEmpty()) {
            QCOMPARE(warnings, QStringList());
        } else {
            // One line is expected even after two attempts: the refusal of the copy at once is not
            // logged in addition to that of the copy row by row.
            QCOMPARE(failureLines.size(), 1);
            QVERIFY2(failureLines.first().contains(expectedLine), qPrintable(failureLines.first()));
            QVERIFY(!warnings.join('\n').contains("hunter2"));
        }
    }
}

// A generated column cannot be inserted into, so it has to be left out of the copy. If values were
// then matched by position, those after it would shift by one, and a name could land in the
// password column. The rows place such a column first, in the middle and last.
void UpdateBaseTest::rowByRowMapsEachValueByItsName_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("copied");

    const QString user = "create table target(id integer primary key, name text unique collate "
                         "nocase, password text, level integer)";
    const QStringList users = {"1|admin|hash-a|9", "2|nurse|hash-n|1"};
    QTest::newRow("virtual generated column first")
        << "create table source(g as (id * 2), id integer primary key, name text, password text, "
           "level integer)"
        << user << users;
    QTest::newRow("virtual generated column in the middle")
        << "create table source(id integer primary key, name text, g as (upper(name)) virtual, "
           "password text, level integer)"
        << user << users;
    QTest::newRow("stored generated column last")
        << "create table source(id integer primary key, name text, password text, level integer, "
           "g as (level + 1) stored)"
        << user << users;
    // Matched by position, the level 9 would become the id; matched by name, it stays the level.
    QTest::newRow("columns in another order than the new table's")
        << "create table source(level integer, password text, name text, id integer primary key)"
        << user << users;
    // The source's g is an ordinary column that was left null, while the target computes its own:
    // level 9 gives 10 and level 1 gives 2.
    QTest::newRow("a generated column of the new table is computed, not copied")
        << "create table source(id integer primary key, name text, password text, level integer, "
           "g text)"
        << "create table target(id integer primary key, name text unique collate nocase, "
           "password text, level integer, g as (level + 1))"
        << QStringList{"1|admin|hash-a|9|10", "2|nurse|hash-n|1|2"};
}

// A name repeated regardless of letter case refuses the copy at once, so the copy row by row
// runs, up to that row.
void UpdateBaseTest::rowByRowMapsEachValueByItsName()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QStringList, copied);

    SQL_EXEC("test.db",
             {source, target,
              "insert into source(id, name, password, level) values(1, 'admin', 'hash-a', 9), "
              "(2, 'nurse', 'hash-n', 1), (3, 'ADMIN', 'hash-x', 2)"});
    {
        OpenedUpdater opened("test.db");
        TestUpdater &updater = opened.updater;
        warnings.clear();
        // 'ADMIN' in row 3 equals 'admin' under the target's nocase collation, so the result is
        // false and rows 1 and 2 remain.
        QVERIFY(!updater.copyRows("target", "source", QSqlRecord(), QStringList()));
    }
    QCOMPARE(selectRows("test.db", "select * from target order by id"), copied);
    QCOMPARE(warnings.filter("UNIQUE constraint failed: target.name").size(), 1);
}

// The first source spells its column "ID", yet the key is told as "id 7". The table without a
// rowid has a text key, which would be a value of the row, so its key stays empty.
void UpdateBaseTest::refusedRowIsNamedByItsKey_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("key");

    QTest::newRow("by its id") << "create table source(ID integer primary key, name text)"
                               << "id 7";
    QTest::newRow("by its rowid where it has no id") << "create table source(name text)"
                                                     << "rowid 3";
    QTest::newRow("by nothing where it has neither")
        << "create table source(name text primary key) without rowid" << QString();
}

// The outcome entry names the refused row by its key, never by a value.
void UpdateBaseTest::refusedRowIsNamedByItsKey()
{
    QFETCH(QString, source);
    QFETCH(QString, key);

    // The search minds letter case: it finds "ID" in the first source alone and not the "rowid"
    // that ends the third one.
    const bool hasId = source.contains("ID");
    SQL_EXEC("test.db",
             {source,
              QString("create table target(%1name text unique collate nocase)")
                  .arg(hasId ? "id integer primary key, " : ""),
              hasId ? "insert into source values(5, 'b'), (6, 'c'), (7, 'B')"
                    : "insert into source(name) values('b'), ('c'), ('B')"});
    OpenedUpdater opened("test.db");
    TestUpdater &updater = opened.updater;
    // 'b' and 'B' clash in the target. The first two sources are read in the order of insertion
    // and fail at 'B', their third row, hence id 7 and rowid 3.
    QVERIFY(!updater.copyRows("target", "source", QSqlRecord(), QStringList()));
    QCOMPARE(updater.outcome().cause, Outcome::Cause::RefusedRow);
    QCOMPARE(updater.outcome().refusedTable.escaped(), QString("target"));
    QCOMPARE(updater.outcome().refusedKey.escaped(), key);
}

// The copy row by row runs only after the copy at once was refused; it copies every row before
// the refused one, however many.
void UpdateBaseTest::refusedRowNearTheEndOfALargeTable()
{
    // The trigger refuses id 99990 of 100000, so rows 1 to 99989 must be in the target: count
    // 99989, lowest id 1, highest id 99989.
    SQL_EXEC("test.db",
             {"create table source(id integer primary key, abbr text, name text)",
              "create table target(id integer primary key, abbr text, name text)",
              "with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
              "insert into source select i, 'A' || i, 'name ' || i from n",
              "create trigger refuse before insert on target when new.id = 99990 "
              "begin select raise(abort, 'row refused'); end"});
    {
        OpenedUpdater opened("test.db");
        TestUpdater &updater = opened.updater;
        warnings.clear();
        // In a transaction, as a rebuild runs it: on its own, every insert would commit.
        updater.exec("begin", "tester", 1);
        QVERIFY(!updater.copyRows("target", "source", QSqlRecord(), QStringList()));
        // The trigger's abort undoes the refused insert alone and leaves the transaction open, so
        // this commit keeps the rows copied before it.
        updater.exec("commit", "tester", 2);
    }
    QCOMPARE(selectRows("test.db", "select count(*), min(id), max(id) from target"),
             QStringList{"99989|1|99989"});
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(
        warnings.first().startsWith("updatebase ( ")
            && warnings.first().contains("):  row refused ")
            && warnings.first().endsWith(
                " : [ INSERT INTO \"target\" (\"id\", \"abbr\", \"name\") VALUES (?, ?, ?) ] "),
        qPrintable(warnings.first()));
}

// Unlike a row that the target refuses, an I/O error while reading must also stop the statements
// that come later. The rows a, b and A make the copy at once fail on A, which starts the copy row
// by row that meets the error at b.
void UpdateBaseTest::faultWhileCopyingRowByRowStopsTheUpdate()
{
    SQL_EXEC("test.db",
             {"create table rows(id integer primary key, name text)",
              "insert into rows values(1, 'a'), (2, 'b'), (3, 'A')",
              "create table target(id integer primary key, name text unique collate nocase)"});
    OpenedUpdater opened("test.db");
    TestUpdater &updater = opened.updater;
    const QVariant handle = QSqlDatabase::database().driver()->handle();
    // The driver's handle is a QVariant that holds a sqlite3 pointer. constData() gives the
    // address of that pointer, hence the cast to a pointer to a pointer.
    sqlite3 *db = *static_cast<sqlite3 *const *>(handle.constData());
    callsForB = 0;
    // SQLite registers a function for one connection only, so it has to go on the connection that
    // the updater uses. The view below, which calls it, is temporary and belongs to the same
    // connection.
    QCOMPARE(sqlite3_create_function(db, "failOnSecondB", 2, SQLITE_UTF8, nullptr, failOnSecondB,
                                     nullptr, nullptr),
             SQLITE_OK);
    updater.exec("create temp view source as select id, failOnSecondB(id, name) as name from rows",
                 "tester", 1);
    warnings.clear();

    QVERIFY(!updater.copyRows("target", "source", QSqlRecord(), QStringList()));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(
        warnings.first().contains("disk I/O error : [ select \"id\", \"name\" from \"source\" ] "),
        qPrintable(warnings.first()));
    // A fault ends the update: no later statement runs.
    updater.exec("create table later(x)", "tester", 2);
    // The table's absence shows that exec() did not run the statement, which is valid and would
    // otherwise have created it.
    QCOMPARE(selectRows("test.db", "select count(*) from sqlite_master where name = 'later'"),
             QStringList{"0"});
}

void UpdateBaseTest::updatersAreMetaObjects_data()
{
    QTest::addColumn<QString>("className");
    QTest::newRow("profile") << "UpdateProfile";
    QTest::newRow("data") << "UpdateData";
    QTest::newRow("qc") << "UpdateQc";
}

void UpdateBaseTest::updatersAreMetaObjects()
{
    QFETCH(QString, className);

    Reporter silent;
    DatabaseTurn turn("test.db", false, 5, nullptr, silent);
    // Declared after the turn, so the updater is destroyed first. It gets no parent, which leaves
    // this pointer as its one owner.
    std::unique_ptr<QObject> updater;
    if (className == "UpdateProfile")
        updater = std::make_unique<UpdateProfile>(UpdateProfile::Labels(), turn, nullptr);
    else if (className == "UpdateData")
        updater = std::make_unique<UpdateData>(turn, nullptr);
    else
        updater = std::make_unique<UpdateQc>(turn, nullptr);
    // An updater that lacked the Q_OBJECT macro would report the name of its base class here.
    QCOMPARE(updater->metaObject()->className(), className);
    QCOMPARE(updater->metaObject()->superClass()->className(), "UpdateBase");
    QCOMPARE(UpdateBase::staticMetaObject.superClass(), &QObject::staticMetaObject);
    QVERIFY(qobject_cast<UpdateBase *>(updater.get()));
    // An equal count means that neither the updater nor UpdateBase adds a signal, a slot or an
    // invokable method to those of QObject.
    QCOMPARE(updater->metaObject()->methodCount(), QObject::staticMetaObject.methodCount());
}

QTEST_GUILESS_MAIN(UpdateBaseTest)
#include "tst_updatebase.moc"
