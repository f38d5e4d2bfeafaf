#ifndef CHECKRUN_H
#define CHECKRUN_H

#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVector>

#include <thread>
#include <vector>

// What a check of a database file found, or why it could not run.
struct CheckResult
{
    QString check;
    bool ran = false;
    // Up to ten, as the check lists them; "ok" alone when it found nothing.
    QStringList findings;
    QSqlError error;
};

// The damage checks of one database file: the whole-file quick check, after reading the file in
// order, and an integrity check of each of the given tables that exists. They only read, so each
// runs at once on a read-only connection of its own, in a thread of its own.
class CheckRun
{
public:
    // Returns once every check has begun to read, so that all of them read the same state of the
    // file; a further connection notes which one that is.
    CheckRun(const QString &fileName, const QStringList &tables);
    ~CheckRun();

    // Waits for the checks; the quick check comes first, then the tables in the given order.
    QVector<CheckResult> results();
    // Whether every check ran and the file is still in the state that they read: asked under a
    // write lock, that is the state its transaction starts from.
    bool stillApplies();

private:
    void start(const QString &fileName, const QStringList &checks);

    QString m_watchName;
    int m_dataVersion = -1;
    QVector<CheckResult> m_results;
    std::vector<std::thread> m_threads;
};

#endif
