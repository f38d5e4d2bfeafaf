#ifndef UPDATEBASE_H
#define UPDATEBASE_H

#include "databaseturn.h"
#include "statementrunner.h"

#include <QObject>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <functional>

// An updater stands for one database file in its turn: constructing it opens the file as the
// process-wide default connection; update() brings the database to version 2.
class UpdateBase : public QObject
{
    Q_OBJECT

public:
    ~UpdateBase() override;

    int version() const { return m_runner.version(); }
    virtual bool update() = 0;

    // What the update did, or why it failed.
    const Outcome &outcome() const { return m_runner.outcome(); }

protected:
    UpdateBase(DatabaseTurn &turn, QObject *parent);

    // Runs an updater's steps as one transaction of its turn.
    bool runInTransaction(const QStringList &writtenTables, const std::function<bool()> &steps)
    {
        return m_turn.runInTransaction(writtenTables, steps);
    }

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
    bool openForReading() { return m_turn.readWithoutUpgrade(); }

private:
    bool recreateTable(const QString &table, const QString &createTable, const QString &createIndex,
                       const char *sourceFile, int sourceLine);
    void createIndexOf(const QString &createIndex, const char *sourceFile, int sourceLine);
    void logTheWay(const QString &table, const QString &way) const;

    DatabaseTurn &m_turn;
    StatementRunner &m_runner;
};

#endif
