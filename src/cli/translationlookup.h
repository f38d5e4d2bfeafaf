#ifndef TRANSLATIONLOOKUP_H
#define TRANSLATIONLOOKUP_H

#include <QStringList>

class QTranslator;

// Where a translation named on the command line is looked for, in this order: the working
// folder, its parent, Qt's translations folder, and the folder the package installs into.
QStringList translationSearchPath();

// Loads the named translation from the first folder of the search path that has it.
bool loadTranslation(QTranslator *translator, const QStringList &searchPath, const QString &name);

#endif
