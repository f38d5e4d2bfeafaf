#include "failureline.h"

#include "messages.h"

#include <QSqlError>

void logFailure(const char *sourceFile, int sourceLine, const QString &error,
                const QString &statement)
{
    qWarning("%s",
             Messages::failureLine(sourceFile, sourceLine, error, statement).toUtf8().constData());
}

void logQueryFailure(const QSqlQuery &query, const char *sourceFile, int sourceLine)
{
    logFailure(sourceFile, sourceLine, query.lastError().text(), query.lastQuery());
}
