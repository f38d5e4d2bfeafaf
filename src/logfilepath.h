#ifndef LOGFILEPATH_H
#define LOGFILEPATH_H

#include <QString>
#include <QStringList>

// The database of the working folder that the log file's path names, also through a link, a hard
// link or another path; empty when it names none. Appending the log to a database would make it
// no database from then on.
QString databaseNamedBy(const QString &logPath, const QStringList &databases);

#endif
