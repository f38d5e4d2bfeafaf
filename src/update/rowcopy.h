#ifndef ROWCOPY_H
#define ROWCOPY_H

#include "outcome.h"

#include <QSqlRecord>
#include <QString>
#include <QStringList>

// Copies every row of one table into another on the default connection, inside the transaction
// that is open there. Each value can only reach the column of its own name; generated columns,
// computed on both sides, are never copied.
class RowCopy
{
public:
    struct Result
    {
        enum class Kind { Copied, Refused, Fault };
        Kind kind = Kind::Copied;
        // The refused row's key ("id 8"), or empty when no single row was refused.
        QString refusedKey;
        // The row the refused one collides with, where a uniqueness constraint refused it.
        Collision collision;
        // SQLite's result code and text of a refusal or a fault.
        int resultCode = 0;
        QString error;
    };

    // The rows lose the dropped columns and take the extra fields' values, in columns of their
    // own names.
    RowCopy(const QString &targetTable, const QString &sourceTable, const QSqlRecord &extraFields,
            const QStringList &droppedColumns);

    // Copies the rows in one statement; only when that is refused, row by row, to find and log
    // the refused row. A refusal keeps the rows copied before it; the caller rolls them back.
    Result run();

private:
    struct Columns
    {
        QSqlRecord stored;
        QStringList generated;
    };

    bool readColumns(const QString &table, Columns *columns, Result *result);
    QSqlRecord rowToCopy(const Columns &source, const Columns &target) const;
    Result copyAtOnce(const QSqlRecord &row);
    Result copyRowByRow(const QSqlRecord &row, const QSqlRecord &declaredColumns);
    bool checkInsert(const QSqlRecord &row, const QSqlRecord &declaredColumns, const QString &sql,
                     Result *result);

    QString m_targetTable;
    QString m_sourceTable;
    QSqlRecord m_extraFields;
    QStringList m_droppedColumns;
};

#endif
