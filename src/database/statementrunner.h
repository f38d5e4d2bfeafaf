#ifndef STATEMENTRUNNER_H
#define STATEMENTRUNNER_H

#include "outcome.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class LockWait;
struct sqlite3;
namespace StopRequest {
class Interruptible;
}

// Runs one database's statements on the default connection, and keeps its outcome: a statement
// the database refuses writes a failure line, and the first failure of the database itself (a
// fault) or a stop ends every statement after it. Until its turn hands it the open connection, no
// statement runs at all.
class StatementRunner
{
public:
    explicit StatementRunner(const QString &fileName);
    ~StatementRunner();

    // What the statements did so far, or why they failed.
    Outcome &outcome() { return m_outcome; }
    const Outcome &outcome() const { return m_outcome; }
    int version() const { return m_version; }
    void noteVersion(int version);
    bool faulted() const { return m_fault; }

    // The connection is open, and its statements may run: a stop interrupts them, and their
    // waits for a lock are the given wait's.
    void useConnection(sqlite3 *db, std::unique_ptr<LockWait> lockWait,
                       std::unique_ptr<StopRequest::Interruptible> interruptible);
    // SQLite's own connection under the driver's, the one the turn opened; null before.
    sqlite3 *handle() const { return m_db; }
    LockWait *lockWait() const { return m_lockWait.get(); }

    // A statement the database refuses is logged and never ends an update, so exec() reports
    // success always.
    bool exec(const QString &sql, const char *sourceFile, int sourceLine);
    // The same with values bound to the statement's placeholders; they never reach the SQL text
    // or the log, and a text is stored as it stands.
    bool exec(const QString &sql, const QVariantList &values, const char *sourceFile,
              int sourceLine);
    // For the few statements whose outcome decides whether the upgrade happened.
    bool tryExec(const QString &sql, const char *sourceFile, int sourceLine);
    // Runs the statement even while the steps are counted.
    bool run(const QString &sql, const char *sourceFile, int sourceLine);

    void noteFailure(QSqlQuery query, const char *sourceFile, int sourceLine);
    void noteFailure(const QSqlError &error, const QString &statement, const char *sourceFile,
                     int sourceLine);
    void noteFault(int resultCode, const QString &error);
    void noteCause(Outcome::Cause cause, int resultCode, const QString &error);
    // A row, or the rows, of a table that the copy refused; the key is empty for the rows.
    void noteRefusal(const QString &table, const QString &key, int resultCode, const QString &error,
                     const Collision &collision = Collision());
    // Whether a stop was asked for; it then counts as the fault that ends the update.
    bool stopped();

    // The steps are counted once before they run, for the progress line on a terminal.
    void countSteps(const std::function<bool()> &steps);
    // Whether the steps are being counted, which a statement then only adds to.
    bool countedOnly();
    // Whether the steps are being counted; nothing runs then.
    bool counting() const { return m_counting; }
    // Statements that another way made unnecessary count as done.
    void passSteps(int steps);
    // Reads the version without waiting for a lock; false when the database failed.
    bool peekVersion();

private:
    void moveProgressOn(int steps);
    void noteLockHolder();
    bool noteWhatTheFileSystemSays();
    void noteWhoMayNotWrite();

    sqlite3 *m_db = nullptr;
    int m_version = 0;
    // Set by the first failure of the database itself; from then on no statement runs.
    bool m_fault = false;
    Outcome m_outcome;
    bool m_counting = false;
    int m_steps = 0;
    int m_step = 0;
    std::unique_ptr<LockWait> m_lockWait;
    std::unique_ptr<StopRequest::Interruptible> m_interruptible;
};

#endif
