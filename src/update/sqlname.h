#ifndef SQLNAME_H
#define SQLNAME_H

#include <QString>

// Any name may hold quotes, brackets or comment marks, and the driver's own quoting leaves a name
// in brackets as it is; so every name goes into the SQL in double quotes, inner ones doubled.
QString quotedName(QString name);

#endif
