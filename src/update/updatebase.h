#ifndef UPDATEBASE_H
#define UPDATEBASE_H

#include "statementrunner.h"

#include <QObject>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <functional>

class CheckRun;

// An updater stands for one database file: constructing it opens the file as the process-wide
// default connection; update() brings the database to version 2.
class UpdateBase : public QObject
{
    Q_OBJECT

public:
    ~UpdateBase() override;

    int version() const { return m_runner.version(); }
    virtual bool update() = 0;

    // What the update did, or why it failed.
    const Outcome &outcome() const { return m_runner.outcome(); }
    // A check runs every step and rolls the transaction back instead of committing it.
    void setCheckOnly(bool checkOnly) { m_checkOnly = checkOnly; }
    // Damage checks of the same file and tables, begun before this database's turn.
    void useEarlyChecks(CheckRun *checks) { m_earlyChecks = checks; }

protected:
    UpdateBase(const QString &fileName, QObject *parent);

    // Runs an updater's steps as one transaction under the database's write lock, after checking
    // the file and the tables the steps write, and reading the schema version under that lock.
    // Returns true only when the steps succeeded and the transaction committed; anything else
    // rolls it back, so a failed database is left as it was.
    bool runInTransaction(const QStringList &writtenTables, const std::function<bool()> &steps);

    // A statement the database refuses is logged and never ends an update, so exec() reports
    // success always.
    bool exec(const QString &sql, const char *sourceFile, int sourceLine);
    // The same with values bound to the statement's placeholders; they never reach the SQL text
    // or the log, and a text is stored as it stands.
    bool exec(const QString &sql, const QVariantList &values, const char *sourceFile,
              int sourceLine);
    // For the few statements whose outcome decides whether the upgrade happened.
    bool tryExec(const QString &sql, const char *sourceFile, int sourceLine);

    bool renameTable(const QString &oldName, const QString &newName);
    bool copyRows(const QString &targetTable, const QString &sourceTable,
                  const QSqlRecord &extraFields, const QStringList &droppedColumns);

    bool rebuildTable(const QString &table, const QString &createTable, const QString &createIndex,
                      const char *sourceFile, int sourceLine);
    bool rewriteVersion(const char *sourceFile, int sourceLine);

    // For an updater that only opens its database: reads the version as a reader, without a lock
    // and without a log line. Returns false when the file is no readable database.
    bool openForReading();
    void noteNoUpgradeSteps() { m_runner.outcome().hasUpgradeSteps = false; }

private:
    void openDefaultConnection(const QString &fileName);
    bool recreateTable(const QString &table, const QString &createTable, const QString &createIndex,
                       const char *sourceFile, int sourceLine);
    void createIndexOf(const QString &createIndex, const char *sourceFile, int sourceLine);
    void logTheWay(const QString &table, const QString &way) const;

    StatementRunner m_runner;
    bool m_checkOnly = false;
    CheckRun *m_earlyChecks = nullptr;
};

#endif
