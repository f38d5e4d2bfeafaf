#ifndef CHECKRUN_H
#define CHECKRUN_H

#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVector>

// What a check of a database file found, or why it could not run.
struct CheckResult
{
    QString check;
    bool ran = false;
    // Up to ten, as the check lists them; "ok" alone when it found nothing.
    QStringList findings;
    QSqlError error;
};

// Runs each check at once on a read-only connection of its own, each in a thread of its own, and
// returns the results in the order of the checks. They are meant to run while another connection
// holds the file's write lock: then nobody can change the file under them, and they read what
// that connection's transaction starts from.
QVector<CheckResult> runChecksAtOnce(const QString &fileName, const QStringList &checks);

#endif
