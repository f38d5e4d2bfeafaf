#include "testsupport.h"

#include <QLibraryInfo>

static const QString sourceLabel = QString::fromUtf8("样本类型");

class TranslationsTest : public QObject
{
    Q_OBJECT

private slots:
    void labelFollowsTheTranslationFound_data();
    void labelFollowsTheTranslationFound();
    void englishTranslationLabelsTheSeries();
};

// The translation files of the fixtures, each placed under the name "labels.qm" into the
// folders of the row; the program runs in "work" below the temporary folder, so ".." is its
// parent, and "qt" stands for Qt's translations folder through a qt.conf beside the program.
void TranslationsTest::labelFollowsTheTranslationFound_data()
{
    QTest::addColumn<QStringList>("placed");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("sampleType");

    const QStringList log = {"update.log"};
    QTest::newRow("current folder before its parent")
        << QStringList{"current:.", "parent:.."} << log + QStringList{"labels"}
        << "Sample type (current folder)";
    QTest::newRow("parent folder before Qt's folder")
        << QStringList{"parent:..", "qtdir:../qt"} << log + QStringList{"labels"}
        << "Sample type (parent folder)";
    QTest::newRow("Qt's folder when the others have none")
        << QStringList{"qtdir:../qt"} << log + QStringList{"labels"} << "Sample type (Qt folder)";
    QTest::newRow("full file name") << QStringList{"current:."} << log + QStringList{"labels.qm"}
                                    << "Sample type (current folder)";
    QTest::newRow("of two loaded files the later argument wins")
        << QStringList{"current:.", "parent:../other"}
        << log + QStringList{"labels", "../other/labels.qm"} << "Sample type (parent folder)";
    QTest::newRow("translation under another context has no effect")
        << QStringList{"other_context:."} << log + QStringList{"labels"} << sourceLabel;
    QTest::newRow("no translation named") << QStringList() << log << sourceLabel;
    QTest::newRow("no argument at all") << QStringList() << QStringList() << sourceLabel;
    QTest::newRow("files that are no translation, the log among them")
        << QStringList() << log + QStringList{"update.log", "profile.db", "missing"} << sourceLabel;
}

void TranslationsTest::labelFollowsTheTranslationFound()
{
    QFETCH(QStringList, placed);
    QFETCH(QStringList, arguments);
    QFETCH(QString, sampleType);

    Workspace workspace("work");
    const QString program = workspace.path("../bin/dbupdate");
    QVERIFY(QDir().mkpath(workspace.path("../bin")));
    QVERIFY(QFile::copy(DBUPDATE_PATH, program));
    QFile qtConf(workspace.path("../bin/qt.conf"));
    QVERIFY(qtConf.open(QIODevice::WriteOnly));
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
#else
    const QString plugins = QLibraryInfo::location(QLibraryInfo::PluginsPath);
#endif
    qtConf.write("[Paths]\nPlugins=" + plugins.toUtf8()
                 + "\nTranslations=" + workspace.path("../qt").toUtf8() + "\n");
    qtConf.close();
    for (const QString &place : placed) {
        const QString folder = workspace.path(place.section(':', 1));
        QVERIFY(QDir().mkpath(folder));
        const QString fixture
            = QStringLiteral(TRANSLATIONS_DIR "/labels_%1.qm").arg(place.section(':', 0, 0));
        QVERIFY2(QFile::copy(fixture, folder + "/labels.qm"), qPrintable(fixture));
    }
    if (arguments.contains("update.log"))
        QFile(workspace.path("update.log")).open(QIODevice::WriteOnly);
    SQL_EXEC(workspace.path("profile.db"), {"create table profile(name text primary key, value)"});

    QCOMPARE(workspace.run(arguments, program), 0);
    QCOMPARE(selectRows(workspace.path("profile.db"),
                        "select value from profile where name = 'patient/sampleType'"),
             QStringList{sampleType});
}

void TranslationsTest::englishTranslationLabelsTheSeries()
{
    Workspace workspace;
    SQL_EXEC(workspace.path("profile.db"), {"create table profile(name text primary key, value)"});
    QCOMPARE(workspace.run({"update.log", ENGLISH_TRANSLATION}), 0);
    QCOMPARE(selectRows(workspace.path("profile.db"),
                        "select value from profile where name in ('dilution', "
                        "'patient/sampleType') order by name"),
             QStringList({"Gradient 1;1/5;1/10;1/20;1/30,Gradient 2;1/5;1/10;1/20;1/30;1/40,"
                          "Gradient 3;1/1;1/2;1/4;1/8,Gradient 4;1/1;3/4;1/2;1/4",
                          "Sample type"}));
}

QTEST_GUILESS_MAIN(TranslationsTest)
#include "tst_translations.moc"
