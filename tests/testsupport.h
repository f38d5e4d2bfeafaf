#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

// Runs the statements in order on a database file and stops at the first that fails. Returns the
// driver's error with the failed statement, or an empty text when all succeeded.
QString execSql(const QString &file, const QStringList &statements);

// The rows of a query, each as its values joined by "|" the way the sqlite3 shell prints them
// (a null as an empty value). A failed query yields one row that holds the driver's error.
QStringList selectRows(const QString &file, const QString &sql);

// The schema and every row of every table of a database, each value quoted as SQL, so that two
// dumps are equal only when the databases hold the same rows with the same storage classes. An
// interrupted transaction that the file still carries is rolled back first, as any reader does.
QStringList databaseDump(const QString &file);

// Every file of a folder with its bytes, hidden ones too: what a run may be shown to change or
// create.
QMap<QString, QByteArray> folderContents(const QString &folder);

// A log or standard error with the time each database took taken out of its outcome entry, so
// that the entry can be compared as text.
QString withoutTimes(const QByteArray &text);

// A check's lines with each size it gives ("1.2 GB") as N, and the folder's path as FOLDER, so
// that they can be compared as text whatever the disk holds.
QString withoutSpaceFigures(const QByteArray &text, const QString &folder);

// The arguments of script that run a shell command on a pseudo-terminal of script's own, whose
// output script copies to its standard output. script's shell is the user's, /bin/sh where none is
// set: a command that is to end by a signal is given with exec, so that no shell stays to tell it.
QStringList onATerminal(const QString &command);

// Whether a signal sent to the process is still waiting for a thread of it to take it; false once
// one has, or once the process is gone.
bool signalPending(qint64 pid, int signalNumber);

// The environment of a run with a preload of the tests' that holds the run at a moment of the
// test's (openpause.cpp, readaheadpause.cpp): the file it holds, named as the run opens it, and the
// flag file that it creates once the run waits there.
QProcessEnvironment holdingEnvironment(const QString &preload, const QString &file,
                                       const QString &flag);

// Another program's connection to a database, as the analyser software keeps one open while it
// writes or reads. It ends its transaction when it goes out of scope.
class OtherProgram
{
public:
    OtherProgram(const QString &file, const QStringList &statements);
    ~OtherProgram() { release(); }
    void release();
};

// Another program beside a run, such as the analyser software: over and over, it tries to take a
// database's write lock without waiting, and whenever it gets the lock, it commits a row of its
// own. Once it has found the lock taken by the run, the next time it gets the lock must be after
// the run's commit: the version it then reads is 2.
class LockProbe
{
public:
    explicit LockProbe(const QString &file);
    ~LockProbe() { stop(); }
    void stop();
    // The attempts that got the lock while the run's transaction was still open.
    QStringList lapses() const { return m_lapses; }
    bool sawTheLockTaken() const { return m_sawTheLockTaken; }
    QStringList committedRows() const { return m_committed; }

private:
    void probe(const QString &file);

    std::atomic<bool> m_stopping{false};
    bool m_sawTheLockTaken = false;
    QStringList m_lapses;
    QStringList m_committed;
    std::thread m_thread;
};

// The table of the probe's rows, to be created before the run.
extern const QString lockProbeTable;

// Makes data.db's patientExtra share result's root page, a damage that only the check of the whole
// file finds.
extern const QStringList shareResultsRootPage;

#define SQL_EXEC(file, ...)                                                                        \
    do {                                                                                           \
        const QString sqlError = execSql(file, __VA_ARGS__);                                       \
        QVERIFY2(sqlError.isEmpty(), qPrintable(sqlError));                                        \
    } while (false)

// A folder holding the databases, in which dbupdate runs as the installer runs it.
class Workspace
{
public:
    // The databases sit in the given subfolder of a new temporary folder; dbupdate runs there.
    explicit Workspace(const QString &subfolder = QString());
    QString path(const QString &name) const;
    bool exists(const QString &name) const;
    // Exit status of dbupdate run in this folder with the given arguments, -1 when it crashed.
    int run(const QStringList &arguments = {"update.log"}, const QString &program = QString());
    // What the last run wrote to standard output and to standard error.
    QByteArray output() const { return m_output; }
    QByteArray errors() const { return m_errors; }
    // The environment of the runs to come.
    void setEnvironment(const QProcessEnvironment &environment) { m_environment = environment; }
    // Creates a database from a script of the samples folder with the sqlite3 shell. Returns the
    // shell's error, or an empty text when it succeeded.
    QString loadSample(const QString &database, const QString &script) const;
    // The three sample databases at version 0 (qc.db has no versions of its own).
    QString loadVersion0Samples() const;
    QByteArray readFile(const QString &name) const;
    QByteArray log() const { return readFile("update.log"); }
    // The statements of the log's failure lines that name the given source.
    QStringList failedStatements(const QString &source) const;

private:
    QTemporaryDir m_dir;
    QString m_folder;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
    QByteArray m_output;
    QByteArray m_errors;
};

#endif
