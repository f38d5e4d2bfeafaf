#include "databaseturn.h"

#include "folderowner.h"
#include "lockwait.h"
#include "messages.h"
#include "notafile.h"
#include "outsidetext.h"
#include "plantedlink.h"
#include "reporter.h"
#include "resultcode.h"
#include "sidefile.h"
#include "sqlitehandle.h"
#include "stoprequest.h"
#include "transaction.h"
#include "vectorstate.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>
#include <QVector>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <thread>

// A turn's states, in the order it passes through them, and the function that makes each
// transition; nothing else changes the state.
//
// Looking   The file is looked at, and created where it is missing. No connection exists and no
//           statement runs. The begin entry is written, and where the file is refused (it is no
//           file, it could not be created) or a stop has come, the turn goes to Refused.
//           open() makes every transition out of it.
// Opening   SQLite opens the file in a thread of its own, which then sets the connection's
//           pragmas: one of them reads the schema, and so meets a lock that another program holds
//           and waits for it, the turn's one lock wait. An open may wait for good (a file system
//           that no longer answers). This thread waits for the opening thread, or for a stop. That
//           thread writes no line of its own: what it met is told here once it has ended. A stop
//           that it does not end within a short grace leaves it behind: the turn goes to
//           Refused, and the process ends by the signal without waiting for it.
//           waitForTheOpen() ends the state, takeTheConnection() leaves it, for Open or Refused.
// Open      The connection is this thread's, and the updater's statements run on it until the
//           first fault or stop; after that no statement runs but the transaction's own rollback
//           and the version's read for the outcome entry.
// Writing   runInTransaction() has begun the transaction under the write lock; the steps run
//           beside the damage checks, and the commit, or the rollback, returns to Open.
// Refused   No connection was opened, and none is: nothing runs, and Qt's lookup of the default
//           connection is never asked to open it again. Only end() follows.
// Ended     end() has told the outcome, and removed a file that the turn created for a database
//           it did not upgrade. Nothing runs any more; the connection stays registered until the
//           next turn's replaces it.

// The pragmas are the updater base's: their failure lines name that source.
static const char Source[] = "updatebase";

// How long a stop waits for the opening thread: a lock wait ends at once on a stop, and only an
// open that waits for good takes longer.
static const std::chrono::milliseconds openingGrace(400);

namespace {
struct Failure
{
    QSqlError error;
    QString statement;
    int line;
};
}

// What the opening thread hands over; it keeps its share for as long as it runs, which may be
// longer than the turn.
struct Opening
{
    QString file;
    int lockWaitSeconds = 0;
    QThread *owner = nullptr;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool opened = false;
    bool plantedLink = false;
    QSqlError openError;
    sqlite3 *db = nullptr;
    std::unique_ptr<LockWait> lockWait;
    std::unique_ptr<StopRequest::Interruptible> interruptible;
    QVector<Failure> failures;
};

// SQLite follows a link itself, and opens the file it leads to by that file's own name, which it
// reports. A link put there once the run had looked is caught here, before anything is read.
static bool isTheNamedFile(const QSqlDatabase &db, const QString &fileName)
{
    QSqlQuery query(db);
    if (!query.exec("PRAGMA database_list"))
        return false;
    while (query.next()) {
        if (query.value(1).toString() == "main")
            return query.value(2).toString() == QDir::current().absoluteFilePath(fileName);
    }
    return false;
}

// Each pragma runs only while the one before did not fail the database, and no stop came.
static void setThePragmas(const QSqlDatabase &db, Opening &opening)
{
    const Failure pragmas[] = {
        // SQLite 3.26 and later rewrite every reference to a renamed table (foreign keys, views,
        // triggers) to the new name. A rebuild renames T to T_bak and drops T_bak at its end, so
        // those references would be left naming a dropped table; the legacy behaviour leaves
        // them naming T. With foreign keys off as well, as every connection begins, a rebuild
        // rewrites none of them: that is why a table that others name may be changed in place
        // instead and end the same. Whoever turns foreign keys on, or this pragma off, must make
        // such a table rebuild again.
        {QSqlError(), "PRAGMA legacy_alter_table=ON", __LINE__},
        // The commit ends with the journal's deletion; only a sync of the folder after it keeps a
        // power cut from bringing the journal back, and with it the database as it was. It reads
        // the schema, and so waits for another program's lock.
        {QSqlError(), "PRAGMA synchronous=EXTRA", __LINE__},
    };
    for (const Failure &pragma : pragmas) {
        if (StopRequest::signal() != 0)
            return;
        QSqlQuery query(db);
        if (query.exec(pragma.statement))
            continue;
        opening.failures << Failure{query.lastError(), pragma.statement, pragma.line};
        if (isDatabaseFault(query.lastError()))
            return;
    }
}

static void openInItsThread(const std::shared_ptr<Opening> &opening)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", QSqlDatabase::defaultConnection);
        db.setDatabaseName(opening->file);
        // The lock wait takes its length from the driver's busy timeout.
        db.setConnectOptions(
            QString("QSQLITE_BUSY_TIMEOUT=%1").arg(opening->lockWaitSeconds * 1000));
        if (!db.open()) {
            opening->openError = db.lastError();
        } else if (!PlantedLink::mayFollow(opening->file) && !isTheNamedFile(db, opening->file)) {
            db.close();
            opening->plantedLink = true;
        } else {
            opening->opened = true;
            opening->db = sqliteHandle(db);
            opening->lockWait.reset(new LockWait(opening->db, opening->file));
            opening->interruptible.reset(new StopRequest::Interruptible(
                opening->db, StopRequest::Interruptible::Interrupts::Once));
            setThePragmas(db, *opening);
        }
        db.driver()->moveToThread(opening->owner);
    }
    const std::lock_guard<std::mutex> lock(opening->mutex);
    opening->done = true;
    opening->ended.notify_all();
}

DatabaseTurn::DatabaseTurn(const QString &file, bool check, int lockWaitSeconds,
                           CheckRun *earlyChecks, Reporter &reporter)
    : m_runner(file), m_check(check), m_earlyChecks(earlyChecks), m_reporter(reporter)
{
    m_runner.outcome().hasUpgradeSteps = file != "qc.db";
    m_runner.outcome().lockWaitSeconds = lockWaitSeconds;
}

DatabaseTurn::~DatabaseTurn() = default;

void DatabaseTurn::open()
{
    if (!lookAtTheFile())
        return;
    // A stop that came before the open: the file is not even opened.
    if (m_runner.stopped()) {
        openFailed(Messages::stoppedBy(StopRequest::signal()));
        m_state = State::Refused;
        return;
    }
    m_state = State::Opening;
    auto opening = std::make_shared<Opening>();
    opening->file = m_runner.outcome().file;
    opening->lockWaitSeconds = m_runner.outcome().lockWaitSeconds;
    opening->owner = QThread::currentThread();
    std::thread(openInItsThread, opening).detach();
    if (!waitForTheOpen(opening)) {
        m_runner.stopped();
        openFailed(Messages::stoppedBy(StopRequest::signal()));
        m_state = State::Refused;
        return;
    }
    takeTheConnection(*opening);
}

bool DatabaseTurn::lookAtTheFile()
{
    const QString &file = m_runner.outcome().file;
    m_existed = QFileInfo::exists(file);
    if (m_check && !m_existed) {
        m_reporter.wouldBeCreated(file);
        m_wouldBeCreated = true;
        m_state = State::Refused;
        return false;
    }
    m_reporter.begins(file);
    m_time.start();
    if (!m_check && !m_existed) {
        CreatedFile created;
        if (!createDatabaseFile(file, &created))
            return refuse(Outcome::Cause::NotCreated,
                          errno == EEXIST ? Messages::danglingLink()
                                          : QString::fromLocal8Bit(std::strerror(errno)));
        m_reporter.created(file);
        m_created = created;
    }
    const QString notAFileKind = notAFile(file);
    if (!notAFileKind.isEmpty())
        return refuse(Outcome::Cause::NotAFile, notAFileKind);
    // Kept for the outcome: SQLite deletes a journal it could not write once the transaction ends.
    m_blockingAtTheLook.name = SideFile::blockingBeside(file, &m_blockingAtTheLook.isLink);
    if (!m_blockingAtTheLook.name.isEmpty() && !m_blockingAtTheLook.isLink)
        m_blockingAtTheLook.owner = FolderOwner::ownerOf(m_blockingAtTheLook.name);
    // SQLite opens no FIFO, folder or device as its journal, and could only call it unreadable.
    QString sideFileKind;
    const QString sideFile = SideFile::notAFileBeside(file, &sideFileKind);
    if (!sideFile.isEmpty()) {
        m_runner.outcome().sideFile = sideFile;
        return refuse(Outcome::Cause::SideFileNotAFile, sideFileKind);
    }
    return true;
}

bool DatabaseTurn::refuse(Outcome::Cause cause, const QString &error)
{
    m_runner.noteCause(cause, SQLITE_CANTOPEN, error);
    openFailed(Messages::causeText(m_runner.outcome()));
    m_state = State::Refused;
    return false;
}

// The warning that a reader of the log greps for, whatever kept the file from being opened.
void DatabaseTurn::openFailed(const QString &reason)
{
    qWarning("%s", ("Can't open " + m_runner.outcome().file + ": " + reason).toUtf8().constData());
}

// Returns false where a stop came and the opening thread did not end within the grace.
bool DatabaseTurn::waitForTheOpen(const std::shared_ptr<Opening> &opening)
{
    std::unique_lock<std::mutex> lock(opening->mutex);
    while (!opening->done && StopRequest::signal() == 0)
        opening->ended.wait_for(lock, std::chrono::milliseconds(10));
    return opening->ended.wait_for(lock, openingGrace, [&] { return opening->done; });
}

void DatabaseTurn::takeTheConnection(Opening &opening)
{
    if (opening.plantedLink) {
        refuse(Outcome::Cause::PlantedLink, QString());
        return;
    }
    if (!opening.opened) {
        // SQLite's file layer opens no FIFO, socket or device: one put in the file's place after
        // the look is named for what it is.
        const QString notAFileKind = notAFile(m_runner.outcome().file);
        if (!notAFileKind.isEmpty()) {
            refuse(Outcome::Cause::NotAFile, notAFileKind);
            return;
        }
        const QSqlError &error = opening.openError;
        openFailed(OutsideText(error.text()).escaped());
        // A read error is one, even where the file could not be opened for it.
        const int code = resultCodeOf(error);
        m_runner.noteCause((code & 0xff) == SQLITE_IOERR ? causeOf(code)
                                                         : Outcome::Cause::CannotOpen,
                           code, error.databaseText());
        m_state = State::Refused;
        return;
    }
    m_runner.useConnection(opening.db, std::move(opening.lockWait),
                           std::move(opening.interruptible));
    clearVectorStateWhileRunning(opening.db);
    for (const Failure &failure : opening.failures)
        m_runner.noteFailure(failure.error, failure.statement, Source, failure.line);
    m_state = State::Open;
}

bool DatabaseTurn::runInTransaction(const QStringList &writtenTables,
                                    const std::function<bool()> &steps)
{
    if (m_state != State::Open)
        return false;
    m_state = State::Writing;
    const bool committed = Transaction(m_runner, m_earlyChecks, m_check).run(writtenTables, steps);
    m_state = State::Open;
    return committed;
}

bool DatabaseTurn::readWithoutUpgrade()
{
    if (m_state != State::Open)
        return false;
    m_runner.outcome().succeeded = m_runner.peekVersion();
    return m_runner.outcome().succeeded;
}

// What a file beside the database that SQLite could not use makes of the cause SQLite gave:
// None where that cause is not one of opening or writing, or a cause that outranks it. A journal
// that is not hot is opened only to write it, and SQLite calls that failure an I/O error.
static Outcome::Cause sideFileCause(Outcome::Cause cause, bool isLink)
{
    using Cause = Outcome::Cause;
    switch (cause) {
    case Cause::ReadOnly:
    case Cause::FolderNotWritable:
    case Cause::ReadOnlyForFolderOwner:
        return isLink ? Cause::ReadOnlySideFileLink : Cause::ReadOnlySideFileOwner;
    case Cause::ReadWriteError:
    case Cause::CannotOpen:
    case Cause::CannotOpenForFolderOwner:
        return isLink ? Cause::CannotOpenSideFileLink : Cause::CannotOpenSideFileOwner;
    default:
        return Cause::None;
    }
}

// SQLite says that it cannot open the database, or that a read failed, where it cannot use a file
// beside it: that file is the cause the engineer must see. One that is no regular file may have
// been put there after the turn looked.
void DatabaseTurn::blameSideFile(Outcome *outcome) const
{
    QString kind;
    const QString notAFile = SideFile::notAFileBeside(outcome->file, &kind);
    if (!notAFile.isEmpty() && outcome->cause != Outcome::Cause::Stopped) {
        outcome->cause = Outcome::Cause::SideFileNotAFile;
        outcome->sideFile = notAFile;
        outcome->error = OutsideText(kind);
        return;
    }
    bool isLink = false;
    QString blocking = SideFile::blockingBeside(outcome->file, &isLink);
    QString owner = blocking.isEmpty() || isLink ? QString() : FolderOwner::ownerOf(blocking);
    // SQLite deletes a journal that was not hot when the transaction that could not write it ends.
    if (blocking.isEmpty()) {
        blocking = m_blockingAtTheLook.name;
        isLink = m_blockingAtTheLook.isLink;
        owner = m_blockingAtTheLook.owner;
    }
    const Outcome::Cause cause = sideFileCause(outcome->cause, isLink);
    if (blocking.isEmpty() || cause == Outcome::Cause::None)
        return;
    outcome->cause = cause;
    outcome->sideFile = blocking;
    if (!isLink) {
        outcome->fileOwner = OutsideText(owner);
        outcome->runningUser = OutsideText(FolderOwner::runningUser());
    }
}

bool DatabaseTurn::end(bool updated)
{
    const State before = m_state;
    m_state = State::Ended;
    if (m_wouldBeCreated)
        return true;
    Outcome outcome = m_runner.outcome();
    if (!updated)
        blameSideFile(&outcome);
    if (!outcome.succeeded && m_created) {
        removeCreatedFile(outcome.file, *m_created);
        outcome.createdFileRemoved = true;
    }
    outcome.milliseconds = m_time.elapsed();
    // A check's transaction is rolled back whatever happens: a stop ends nothing but the check.
    if (m_check && outcome.cause == Outcome::Cause::Stopped)
        outcome.cause = Outcome::Cause::CheckStopped;
    m_reporter.ended(outcome, m_existed);
    // As where SQLite cannot open it: qc.db, which has no upgrade steps, fails no run.
    return before == State::Refused ? !outcome.hasUpgradeSteps : updated;
}
