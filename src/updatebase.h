#ifndef UPDATEBASE_H
#define UPDATEBASE_H

#include <QObject>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

// An updater stands for one database file: constructing it opens the file as the process-wide
// default connection and reads the schema version; update() brings the database to version 2.
class UpdateBase : public QObject
{
    Q_OBJECT

public:
    int version() const { return m_version; }
    virtual bool update() = 0;

protected:
    UpdateBase(const QString &fileName, QObject *parent);

    // A failed statement is logged and never ends an update, so exec() reports success always.
    bool exec(const QString &sql, const char *sourceFile, int sourceLine);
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
    static int readVersion();

    int m_version;
};

void logQueryFailure(QSqlQuery query, const char *sourceFile, int sourceLine);

#endif
