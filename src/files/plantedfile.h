#ifndef PLANTEDFILE_H
#define PLANTEDFILE_H

#include <QByteArray>
#include <QString>

// Where root runs in a folder that others may write, a file there that neither root nor the
// folder's owner owns may be anyone's of them: root reads it only where it is root's or the
// owner's. The file is opened once, without following a link, and what is read is what was
// looked at, so no file put in its place meanwhile is read.
namespace PlantedFile {

// Whether the rule applies to the file's folder.
bool ruleApplies(const QString &file);

// The file's bytes, where root or the folder's owner owns it and it is a regular file. Otherwise
// false, with owner set to the name of the user who owns it where it is anyone else's.
bool readOwned(const QString &file, QByteArray *bytes, QString *owner);

}

#endif
