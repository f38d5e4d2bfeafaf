#ifndef TRANSLATIONCANDIDATE_H
#define TRANSLATIONCANDIDATE_H

#include <QString>

// The file that Qt's translation loader takes for a name in a folder, found as it finds it:
// NAME.qm, then NAME, then the same with the name cut at its last "_" or "." in turn
// ("dbupdate_en" tries "dbupdate"). A name that is an absolute path ignores the folder. Empty
// where no readable file fits.
QString translationCandidate(const QString &name, const QString &folder);

#endif
