#ifndef TRANSACTION_H
#define TRANSACTION_H

#include <QStringList>
#include <QVector>

#include <functional>

class UpdateBase;
struct CheckResult;

// One database's upgrade as one transaction under its write lock: the begin, the damage checks
// beside the steps (or the early checks, where they still apply), a stop, and the commit, or the
// rollback that leaves the file as it was. What happens is told in the updater's outcome.
class Transaction
{
public:
    explicit Transaction(UpdateBase &base) : m_base(base) { }

    // Returns true only when the steps succeeded and the transaction committed.
    bool run(const QStringList &writtenTables, const std::function<bool()> &steps);

private:
    bool runStepsBesideTheChecks(const QStringList &writtenTables,
                                 const std::function<bool()> &steps);
    bool runSteps(const std::function<bool()> &steps);
    bool databaseIsSound(const QVector<CheckResult> &results);
    void noteCheckFailure(const CheckResult &result);
    bool readVersion();
    void useMemoryForTheSteps();
    bool finish(bool succeeded);
    void playBackTheJournal();

    UpdateBase &m_base;
};

#endif
