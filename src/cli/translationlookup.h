#ifndef TRANSLATIONLOOKUP_H
#define TRANSLATIONLOOKUP_H

#include <QStringList>

class QTranslator;

// Where a translation named on the command line is looked for, in this order: the working
// folder, its parent, Qt's translations folder, and the folder the package installs into.
QStringList translationSearchPath();

// Loads the named translation from the first folder of the search path that has it, and gives
// back the file it loaded. Run as root, a file in a folder that others may write is loaded only
// where root or the folder's owner owns it: another one is told in a warning, and the lookup
// goes on in the next folder.
bool loadTranslation(QTranslator *translator, const QStringList &searchPath, const QString &name,
                     QString *file);

#endif
