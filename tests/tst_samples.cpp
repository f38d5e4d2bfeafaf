/*
 * Upgrades sample databases with the program and checks that the run loses no row it was not meant
 * to rewrite. Each data row names a sample version; the test loads the three databases, records
 * their contents, runs the program once and compares. The order matters: column lists, rows,
 * reagents and the bytes of qc.db have to be read before the run, because afterwards the old state
 * is gone. The column lists taken then are used again for the reading afterwards, so a column
 * added by the upgrade does not count as a difference.
 */
#include "testsupport.h"

#include <QSet>

// Tables whose rows the profile refresh rewrites on purpose; every other row must survive as it
// was.
static const QStringList refreshedTables
    = {"profile", "reagent", "assayCalibration", "assayItem", "version"};

// The rows of every table, each in the table's columns at the time of the call, by table name.
// Read again with the same columns after the upgrade, every row must be there as it was.
static QMap<QString, QString> columnsByTable(const QString &file)
{
    QMap<QString, QString> columns;
    const QStringList tables
        = selectRows(file, "select name from sqlite_master where type = 'table' order by name");
    for (const QString &table : tables)
        columns[table]
            = selectRows(file,
                         "select group_concat(name, ', ') from pragma_table_info('" + table + "')")
                  .value(0);
    return columns;
}

static QStringList rowsOf(const QString &file, const QString &table, const QString &columns)
{
    // Naming the columns keeps the text of a row comparable when the table has gained columns
    // since. Sorting by rowid gives both readings the same order, so a plain list comparison
    // suffices.
    return selectRows(file, "select " + columns + " from " + table + " order by rowid");
}

static QStringList objects(const QString &file)
{
    // Sorted by name alone, so indexes and triggers stand among the tables in the list expected
    // below.
    return selectRows(file, "select type, name from sqlite_master order by name");
}

class SamplesTest : public QObject
{
    Q_OBJECT

private slots:
    void samplesUpgradeWithEveryRow_data();
    void samplesUpgradeWithEveryRow();
};

void SamplesTest::samplesUpgradeWithEveryRow_data()
{
    // The value becomes part of the sample's file name: "v1" loads profile-v1.sql into profile.db
    // and data-v1.sql into data.db.
    QTest::addColumn<QString>("version");
    QTest::newRow("version 0") << "v0";
    QTest::newRow("version 1") << "v1";
}

void SamplesTest::samplesUpgradeWithEveryRow()
{
    QFETCH(QString, version);

    Workspace workspace;
    for (const QString &database : {"profile", "data"}) {
        const QString error
            = workspace.loadSample(database + ".db", database + "-" + version + ".sql");
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    const QString error = workspace.loadSample("qc.db", "qc.sql");
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString profile = workspace.path("profile.db");
    const QString data = workspace.path("data.db");
    QMap<QString, QMap<QString, QString>> columns;
    QMap<QString, QStringList> rowsBefore;
    for (const QString &file : {profile, data}) {
        columns[file] = columnsByTable(file);
        // The file's path is part of the key because both databases have a table called version,
        // and one would otherwise overwrite the other.
        for (auto table = columns[file].begin(); table != columns[file].end(); ++table)
            rowsBefore[file + table.key()] = rowsOf(file, table.key(), table.value());
    }
    const QByteArray qcBefore = workspace.readFile("qc.db");
    const QStringList profileKeys = selectRows(profile, "select name from profile");
    // Whole rows are kept here, since reagent is among the refreshed tables that the general
    // comparison skips. The names left out are those the refresh may rewrite.
    const QStringList reagents
        = selectRows(profile,
                     "select * from reagent where name not in ('Buffer', 'Latex', 'Saline', 'FDP', "
                     "'DD ct', 'FDP ct') and name not like 'Buffer(%' order by id");

    QCOMPARE(workspace.run(), 0);

    QCOMPARE(selectRows(profile, "select version from version"), QStringList{"2"});
    QCOMPARE(selectRows(data, "select version from version"), QStringList{"2"});
    // Compared byte by byte, which is stricter than comparing rows: the run may not rewrite qc.db
    // even with equal contents.
    QCOMPARE(workspace.readFile("qc.db"), qcBefore);
    for (const QString &file : {profile, data}) {
        for (auto table = columns[file].begin(); table != columns[file].end(); ++table) {
            if (!refreshedTables.contains(table.key()))
                QCOMPARE(rowsOf(file, table.key(), table.value()), rowsBefore[file + table.key()]);
        }
    }
    // The refresh removes the disable keys and rewrites the catalogue's reagents; the rest stays.
    const QStringList keysAfter = selectRows(profile, "select name from profile");
    // Checks one direction only: a key may be added, but one that is gone must end in "/disable".
    for (const QString &key : profileKeys)
        QVERIFY2(key.endsWith("/disable") || keysAfter.contains(key), qPrintable(key));
    const QStringList reagentsAfter = selectRows(profile, "select * from reagent order by id");
    for (const QString &reagent : reagents)
        QVERIFY2(reagentsAfter.contains(reagent), qPrintable(reagent));

    // The list is exact, so an object too many fails as surely as a missing one. SQLite itself
    // makes sqlite_autoindex_detail_1, for a uniqueness constraint of the table detail.
    QCOMPARE(objects(data),
             QStringList({"table|curve",
                          "table|department",
                          "index|department_index",
                          "table|detail",
                          "table|diagnosis",
                          "index|diagnosis_index",
                          "table|doctor",
                          "index|doctor_index",
                          "table|exam",
                          "trigger|on_delete_patient",
                          "table|operator",
                          "index|operator_index",
                          "table|patient",
                          "table|patientExtra",
                          "table|result",
                          "table|sex",
                          "index|sex_index",
                          "index|sqlite_autoindex_detail_1",
                          "table|treatmentRoom",
                          "index|treatmentRoom_index",
                          "table|version"}));
    QVERIFY(objects(profile).contains("table|curveInfo"));
    // Joining the names lets one search cover them all: no object with "_bak" in its name may
    // remain after the upgrade.
    QVERIFY(!objects(profile).join(',').contains("_bak"));
}

QTEST_GUILESS_MAIN(SamplesTest)
#include "tst_samples.moc"
