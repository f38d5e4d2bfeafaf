#ifndef TRANSACTION_H
#define TRANSACTION_H

#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <functional>

class CheckRun;
class StatementRunner;
struct CheckResult;

// One database's upgrade as one transaction under its write lock: the begin, the damage checks
// beside the steps (or the early checks, where they still apply), a stop, and the commit, or the
// rollback that leaves the file as it was. What happens is told in the runner's
// outcome.
class Transaction
{
public:
    // earlyChecks: damage checks of the file begun before its turn, or null. A check rolls the
    // transaction back instead of committing it.
    Transaction(StatementRunner &runner, CheckRun *earlyChecks, bool checkOnly)
        : m_runner(runner), m_earlyChecks(earlyChecks), m_checkOnly(checkOnly)
    { }

    // Returns true only when the steps succeeded and the transaction committed.
    bool run(const QStringList &writtenTables, const std::function<bool()> &steps);

private:
    bool runStepsBesideTheChecks(const QStringList &writtenTables,
                                 const std::function<bool()> &steps);
    bool runSteps(const std::function<bool()> &steps);
    bool databaseIsSound(const QVector<CheckResult> &results);
    void noteCheckFailure(const CheckResult &result);
    void noteCheckThatFailed(const CheckResult &result);
    void findTheDamage();
    bool readVersion();
    void useMemoryForTheSteps();
    bool finish(bool succeeded);
    void measureTheSpace();
    void playBackTheJournal();

    StatementRunner &m_runner;
    CheckRun *m_earlyChecks;
    bool m_checkOnly;
    // The file's size when the transaction began.
    qint64 m_sizeBefore = 0;
    // Whether the log holds the rows of a check that name the damage.
    bool m_damageFound = false;
};

#endif
