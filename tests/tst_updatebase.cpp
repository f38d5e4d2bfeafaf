#include "testsupport.h"
#include "updatedata.h"
#include "updateprofile.h"
#include "updateqc.h"

#include <QSqlField>

namespace {
// An updater without steps of its own, which opens the operations to the test.
class TestUpdater : public UpdateBase
{
public:
    explicit TestUpdater(const QString &fileName) : UpdateBase(fileName, nullptr) { }
    bool update() override
    {
        return runInTransaction([] { return true; });
    }
    using UpdateBase::copyRows;
    using UpdateBase::exec;
    using UpdateBase::renameTable;
};

QStringList warnings;

void collectWarning(QtMsgType, const QMessageLogContext &, const QString &message)
{
    warnings << message;
}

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
    void updatersAreMetaObjects_data();
    void updatersAreMetaObjects();

private:
    Workspace *m_workspace = nullptr;
    QString m_previousFolder;
};

void UpdateBaseTest::init()
{
    m_workspace = new Workspace;
    m_previousFolder = QDir::currentPath();
    QDir::setCurrent(m_workspace->path("."));
    warnings.clear();
    qInstallMessageHandler(collectWarning);
}

void UpdateBaseTest::cleanup()
{
    qInstallMessageHandler(nullptr);
    QDir::setCurrent(m_previousFolder);
    delete m_workspace;
}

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
    TestUpdater updater("test.db");
    QVERIFY(updater.update());
    QCOMPARE(updater.version(), version);
}

void UpdateBaseTest::unopenableFileIsReported()
{
    TestUpdater updater("missing/test.db");
    QVERIFY(!updater.update());
    QCOMPARE(updater.version(), 0);
    QVERIFY2(warnings.contains(
                 "Can't open missing/test.db: unable to open database file Error opening database"),
             qPrintable(warnings.join('\n')));
    QVERIFY(!QFileInfo::exists("missing"));
}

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
    TestUpdater updater("test.db");
    warnings.clear();
    QVERIFY(updater.exec(sql, "tester", 42));
    QCOMPARE(warnings, QStringList{line});
}

void UpdateBaseTest::renameFailureNamesTheFramework()
{
    TestUpdater updater("test.db");
    warnings.clear();
    QVERIFY(updater.renameTable("missing", "missing_bak"));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith("updatebase ( "), qPrintable(warnings.first()));
    QVERIFY(warnings.first().endsWith(" : [ alter table missing rename to missing_bak ] "));
}

void UpdateBaseTest::copyRows_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("droppedColumns");
    QTest::addColumn<QStringList>("extraFields");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QStringList>("targetRows");
    QTest::addColumn<QString>("logged");

    const QString target = "create table target(id integer primary key, name text unique, v)";
    const QString threeRows = "insert into source values(1, 'a', 10), (2, 'b', 20), (3, 'c', 30)";
    const QString source = "create table source(id integer primary key, name text, v)";
    const QString all = "select * from target order by id";

    QTest::newRow("every row with its key")
        << QStringList{target, source, threeRows} << QStringList() << QStringList() << true << all
        << QStringList{"1|a|10", "2|b|20", "3|c|30"} << QString();
    QTest::newRow("nulls and storage classes kept")
        << QStringList{target, source,
                       "insert into source values(1, 'i', 42), (2, 'r', 2.5), (3, 't', '2'), "
                       "(4, 'b', x'00ff'), (5, null, null)"}
        << QStringList() << QStringList() << true
        << "select id, typeof(name), typeof(v), quote(v) from target order by id"
        << QStringList{"1|text|integer|42", "2|text|real|2.5", "3|text|text|'2'",
                       "4|text|blob|X'00FF'", "5|null|null|NULL"}
        << QString();
    QTest::newRow("empty source") << QStringList{target, source} << QStringList() << QStringList()
                                  << true << all << QStringList() << QString();
    QTest::newRow("missing source")
        << QStringList{target, "insert into target values(7, 'kept', 1)"} << QStringList()
        << QStringList() << true << all << QStringList{"7|kept|1"} << "[ select * from source ] ";
    QTest::newRow("source that exists but cannot be read")
        << QStringList{target, "create table gone(x)", "create view source as select * from gone",
                       "drop table gone"}
        << QStringList() << QStringList() << false << all << QStringList()
        << "[ select * from source ] ";
    QTest::newRow("source whose reading fails midway")
        << QStringList{target, "create table rows(id integer primary key, v)",
                       "insert into rows values(1, '[1]'), (2, '[2]'), (3, 'not json')",
                       "create view source as select id, 'n' || id as name, json(v) as v from rows"}
        << QStringList() << QStringList() << false << all << QStringList{"1|n1|[1]", "2|n2|[2]"}
        << "[ select * from source ] ";
    QTest::newRow("refused insert midway keeps the rows before it")
        << QStringList{target, source, threeRows, "insert into target values(9, 'b', 0)"}
        << QStringList() << QStringList() << false << all << QStringList{"1|a|10", "9|b|0"}
        << "UNIQUE constraint failed: target.name";
    QTest::newRow("target without a column of the source")
        << QStringList{"create table target(id integer primary key, v)", source, threeRows}
        << QStringList() << QStringList() << false << all << QStringList()
        << "has no column named name";
    QTest::newRow("dropped columns matched without regard to letter case")
        << QStringList{"create table target(id integer primary key, name text, v)", source,
                       threeRows}
        << QStringList{"NAME", "unknown"} << QStringList() << true << all
        << QStringList{"1||10", "2||20", "3||30"} << QString();
    QTest::newRow("extra field changes a column in place")
        << QStringList{target, source, "insert into source values(1, 'a', 10)"} << QStringList()
        << QStringList{"V=changed"} << true << all << QStringList{"1|a|changed"} << QString();
    QTest::newRow("extra field appended")
        << QStringList{"create table target(id integer primary key, name text, v, note)", source,
                       "insert into source values(1, 'a', 10)"}
        << QStringList() << QStringList{"note=added"} << true << all << QStringList{"1|a|10|added"}
        << QString();
    QTest::newRow("dropped column comes back as extra field")
        << QStringList{target, source, "insert into source values(1, 'a', 10)"}
        << QStringList{"name"} << QStringList{"name=again"} << true << all
        << QStringList{"1|again|10"} << QString();
    QTest::newRow("row left with no field")
        << QStringList{target, source, "insert into source values(1, 'a', 10)"}
        << QStringList{"id", "name", "v"} << QStringList() << false << all << QStringList()
        << "updatebase ( ";
    QTest::newRow("refused row holding a password stays out of the log")
        << QStringList{"create table target(id integer primary key, name text unique, v)",
                       "create table source(id integer primary key, name text, v)",
                       "insert into source values(1, 'admin', 'hunter2-secret')",
                       "insert into target values(5, 'admin', 'other')"}
        << QStringList() << QStringList() << false << all << QStringList{"5|admin|other"}
        << "UNIQUE constraint failed: target.name";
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

    SQL_EXEC("test.db", setup);
    {
        TestUpdater updater("test.db");
        warnings.clear();
        QCOMPARE(updater.copyRows("target", "source", fields(extraFields), droppedColumns), copied);
    }
    QCOMPARE(selectRows("test.db", check), targetRows);
    // The driver may add a warning of its own; the framework writes one failure line at most.
    const QStringList failureLines
        = warnings.filter(QRegularExpression("^updatebase \\( \\d+ \\):  "));
    if (logged.isEmpty()) {
        QCOMPARE(warnings, QStringList());
    } else {
        QCOMPARE(failureLines.size(), 1);
        QVERIFY2(failureLines.first().contains(logged), qPrintable(failureLines.first()));
        QVERIFY(!warnings.join('\n').contains("hunter2"));
    }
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

    std::unique_ptr<QObject> updater;
    if (className == "UpdateProfile")
        updater = std::make_unique<UpdateProfile>(nullptr);
    else if (className == "UpdateData")
        updater = std::make_unique<UpdateData>(nullptr);
    else
        updater = std::make_unique<UpdateQc>(nullptr);
    QCOMPARE(updater->metaObject()->className(), className);
    QCOMPARE(updater->metaObject()->superClass()->className(), "UpdateBase");
    QCOMPARE(UpdateBase::staticMetaObject.superClass(), &QObject::staticMetaObject);
    QVERIFY(qobject_cast<UpdateBase *>(updater.get()));
    QCOMPARE(updater->metaObject()->methodCount(), QObject::staticMetaObject.methodCount());
}

QTEST_GUILESS_MAIN(UpdateBaseTest)
#include "tst_updatebase.moc"
