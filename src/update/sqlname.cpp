/*
 * Puts a name in double quotes: a"b becomes "a""b".
 */
#include "sqlname.h"

QString quotedName(QString name)
{
    return '"' + name.replace('"', "\"\"") + '"';
}
