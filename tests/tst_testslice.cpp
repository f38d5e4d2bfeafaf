/*
 * Checks which trials a TestSlice lets a process run, given the text in DBUPDATE_TEST_SLICE. Each
 * row pairs that text with the trials expected from 0 to 8. The test sets the variable, builds a
 * TestSlice, compares isValid() and then collects the trials that holds() accepts. An empty list
 * of trials stands for a refused slice.
 */
#include "testslice.h"

#include <QtTest>

// The slices of a long test that CTest runs side by side: together they run every trial once.
class TestSliceTest : public QObject
{
    Q_OBJECT

private slots:
    void sliceRunsEveryCountthTrial_data();
    void sliceRunsEveryCountthTrial();
};

void TestSliceTest::sliceRunsEveryCountthTrial_data()
{
    QTest::addColumn<QByteArray>("slice");
    // The trials from 0 to 8 that the process runs; empty where the slice is refused.
    QTest::addColumn<QVector<int>>("trials");

    // A default QByteArray is null, which tells the test to unset the variable instead of setting
    // it to an empty text.
    QTest::newRow("no slice named runs every trial")
        << QByteArray() << QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8};
    QTest::newRow("the first of three") << QByteArray("1/3") << QVector<int>{0, 3, 6};
    // Slices count from 1 but trials from 0, so 2/3 starts at trial 1 and goes on in steps of 3:
    // 1, 4, 7.
    QTest::newRow("the second of three") << QByteArray("2/3") << QVector<int>{1, 4, 7};
    QTest::newRow("the last of three") << QByteArray("3/3") << QVector<int>{2, 5, 8};
    QTest::newRow("the only one") << QByteArray("1/1") << QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8};
    QTest::newRow("slice 0 is refused") << QByteArray("0/3") << QVector<int>{};
    QTest::newRow("a slice past the count is refused") << QByteArray("4/3") << QVector<int>{};
    QTest::newRow("a slice without its count is refused") << QByteArray("2") << QVector<int>{};
    QTest::newRow("a slice with a third part is refused") << QByteArray("1/3/3") << QVector<int>{};
    QTest::newRow("a count of 0 is refused") << QByteArray("1/0") << QVector<int>{};
    QTest::newRow("words are refused") << QByteArray("first/3") << QVector<int>{};
}

void TestSliceTest::sliceRunsEveryCountthTrial()
{
    QFETCH(QByteArray, slice);
    QFETCH(QVector<int>, trials);

    if (slice.isNull())
        qunsetenv("DBUPDATE_TEST_SLICE");
    else
        qputenv("DBUPDATE_TEST_SLICE", slice);
    // Built only after the environment is set, so that it can't see the slice of the row before.
    const TestSlice testSlice;
    QCOMPARE(testSlice.isValid(), !trials.isEmpty());
    if (!testSlice.isValid())
        return;
    QVector<int> run;
    for (int trial = 0; trial < 9; ++trial) {
        if (testSlice.holds(trial))
            run << trial;
    }
    QCOMPARE(run, trials);
}

QTEST_GUILESS_MAIN(TestSliceTest)
#include "tst_testslice.moc"
