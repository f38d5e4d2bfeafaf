#ifndef FAILURELINE_H
#define FAILURELINE_H

#include <QSqlQuery>
#include <QString>

// Writes a statement's failure line through Qt's warning channel: where the statement comes from
// (its source file's name and line), what the database answered, and the statement.
void logFailure(const char *sourceFile, int sourceLine, const QString &error,
                const QString &statement);
void logQueryFailure(const QSqlQuery &query, const char *sourceFile, int sourceLine);

#endif
