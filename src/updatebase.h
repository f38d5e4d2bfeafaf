#ifndef UPDATEBASE_H
#define UPDATEBASE_H

#include <QObject>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <functional>

struct sqlite3;

// An updater stands for one database file: constructing it opens the file as the process-wide
// default connection; update() brings the database to version 2.
class UpdateBase : public QObject
{
    Q_OBJECT

public:
    int version() const { return m_version; }
    virtual bool update() = 0;

protected:
    UpdateBase(const QString &fileName, QObject *parent);

    // Runs an updater's steps as one transaction under the database's write lock, after reading
    // the schema version under that lock. Returns true only when the steps succeeded and the
    // transaction committed.
    bool runInTransaction(const std::function<bool()> &steps);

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

private:
    void openDefaultConnection(const QString &fileName);
    bool run(const QString &sql, const char *sourceFile, int sourceLine);
    void noteFailure(QSqlQuery query, const char *sourceFile, int sourceLine);
    bool databaseIsSound();
    bool readVersion();
    bool readColumns(const QString &table, QSqlRecord *columns);
    bool copyAtOnce(const QString &targetTable, const QString &sourceTable, const QSqlRecord &row,
                    const QSqlRecord &extraFields);
    bool copyRowByRow(const QString &targetTable, const QString &sourceTable,
                      const QSqlRecord &sourceRow, const QSqlRecord &extraFields,
                      const QStringList &droppedColumns, const QSqlRecord &declaredColumns);
    bool checkInsert(const QString &table, const QSqlRecord &row, const QSqlRecord &declaredColumns,
                     const QString &sql);
    void noteFailure(sqlite3 *db, const QString &sql, const char *sourceFile, int sourceLine);

    int m_version;
    // Set by the first failure of the database itself; from then on no statement runs.
    bool m_fault;
};

void logQueryFailure(QSqlQuery query, const char *sourceFile, int sourceLine);
void logFailure(const char *sourceFile, int sourceLine, const QString &error,
                const QString &statement);

#endif
