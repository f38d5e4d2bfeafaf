#ifndef DATABASETURN_H
#define DATABASETURN_H

#include "databasefile.h"
#include "statementrunner.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class CheckRun;
class Reporter;
struct Opening;

// One database's turn in a run, from the first look at its file to its outcome entry. Its states,
// and the transitions between them, are described at the top of databaseturn.cpp.
class DatabaseTurn
{
public:
    enum class State { Looking, Opening, Open, Writing, Refused, Ended };

    // check: the turn runs every step and rolls its transaction back instead of committing it.
    // lockWaitSeconds: how long the open waits for another program's lock. earlyChecks: damage
    // checks of the same file begun before the turn, or null.
    DatabaseTurn(const QString &file, bool check, int lockWaitSeconds, CheckRun *earlyChecks,
                 Reporter &reporter);
    ~DatabaseTurn();

    DatabaseTurn(const DatabaseTurn &) = delete;
    DatabaseTurn &operator=(const DatabaseTurn &) = delete;

    // Looking to Open: looks at the file, creates it where it is missing, and opens it as the
    // process-wide default connection. Where the file is refused, cannot be opened or a stop
    // comes, the turn ends instead, and no statement runs in it.
    void open();
    // Open to Writing and back: runs the steps as one transaction under the database's write lock,
    // after checking the file and the tables that the steps write, and reading the schema version
    // under that lock. Returns true only when the steps succeeded and the transaction committed;
    // anything else rolls it back, so a failed database is left as it was.
    bool runInTransaction(const QStringList &writtenTables, const std::function<bool()> &steps);
    // For a database without upgrade steps: reads the version as a reader, without a lock and
    // without a log line. Returns false where the file is no readable database.
    bool readWithoutUpgrade();
    // To Ended: tells the outcome and removes a file that the turn created for a database that it
    // did not upgrade. Returns whether the run may go on to the next database.
    bool end(bool updated);

    // The statements of the turn's updater; they run only while the turn is Open or Writing.
    StatementRunner &runner() { return m_runner; }

private:
    bool lookAtTheFile();
    bool refuse(Outcome::Cause cause, const QString &error);
    bool waitForTheOpen(const std::shared_ptr<Opening> &opening);
    void takeTheConnection(Opening &opening);
    void openFailed(const QString &reason);
    void blameSideFile(Outcome *outcome) const;

    StatementRunner m_runner;
    bool m_check;
    CheckRun *m_earlyChecks;
    Reporter &m_reporter;
    State m_state = State::Looking;
    // Whether the file was there when the turn began, and whether the turn has anything to tell:
    // a check of a missing file only says that a run would create it.
    bool m_existed = false;
    bool m_wouldBeCreated = false;
    std::optional<CreatedFile> m_created;
    // A file beside the database that SQLite could not write when the turn looked, and its owner.
    struct
    {
        QString name;
        bool isLink = false;
        QString owner;
    } m_blockingAtTheLook;
    QElapsedTimer m_time;
};

#endif
