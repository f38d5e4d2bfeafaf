#ifndef VERSIONREAD_H
#define VERSIONREAD_H

class QSqlQuery;

// Reads the schema version with the query: a missing table, a missing row or a value that is no
// number all read as version 0. Returns false where the database itself failed, on the statement
// or on its row (a read error there is no missing row); the query then holds the error.
bool readSchemaVersion(QSqlQuery &query, int *version);

#endif
