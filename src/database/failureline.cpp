/*
 * Joins a failed statement's place, error and text into one warning line.
 */
#include "failureline.h"

#include <QSqlError>

void logFailure(const char *sourceFile, int sourceLine, const QString &error,
                const QString &statement)
{
    const QString line = QString::fromUtf8(sourceFile) + " ( " + QString::number(sourceLine)
        + " ):  " + error + " : [ " + statement + " ] ";
    // Passed as an argument, not as the format, so a % in the SQL, as in LIKE 'a%', stays text.
    qWarning("%s", line.toUtf8().constData());
}

void logQueryFailure(const QSqlQuery &query, const char *sourceFile, int sourceLine)
{
    logFailure(sourceFile, sourceLine, query.lastError().text(), query.lastQuery());
}
