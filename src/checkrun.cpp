#include "checkrun.h"

#include "sqlitehandle.h"
#include "vectorstate.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <thread>
#include <vector>

static void runCheck(const QString &fileName, const QString &connectionName, CheckResult *result)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connectionName);
        db.setDatabaseName(fileName);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (!db.open()) {
            result->error = db.lastError();
            return;
        }
        clearVectorStateWhileRunning(sqliteHandle(db));
        QSqlQuery query(db);
        query.setForwardOnly(true);
        result->ran = query.exec(result->check);
        while (result->ran && result->findings.size() < 10 && query.next())
            result->findings << query.value(0).toString();
        result->error = query.lastError();
        result->ran = result->ran && !result->error.isValid();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

QVector<CheckResult> runChecksAtOnce(const QString &fileName, const QStringList &checks)
{
    QVector<CheckResult> results(checks.size());
    std::vector<std::thread> threads;
    for (int i = 0; i < checks.size(); ++i) {
        results[i].check = checks.at(i);
        threads.emplace_back(runCheck, fileName, "dbupdate check " + QString::number(i),
                             &results[i]);
    }
    for (std::thread &thread : threads)
        thread.join();
    return results;
}
