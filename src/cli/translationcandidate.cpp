/*
 * Finds a translation's file by shortening its name step by step until a readable regular file
 * fits.
 */
#include "translationcandidate.h"

#include <QFileInfo>

static bool isReadableFile(const QString &path)
{
    const QFileInfo file(path);
    return file.isReadable() && file.isFile();
}

QString translationCandidate(const QString &name, const QString &folder)
{
    QString prefix;
    if (QFileInfo(name).isRelative() && !folder.isEmpty())
        prefix = folder.endsWith('/') ? folder : folder + '/';
    QString cut = name;
    for (;;) {
        if (isReadableFile(prefix + cut + ".qm"))
            return prefix + cut + ".qm";
        if (isReadableFile(prefix + cut))
            return prefix + cut;
        const int rightmost = qMax(cut.lastIndexOf('_'), cut.lastIndexOf('.'));
        // "a_b" is cut to "a", but "_b" has its separator at 0 and would become empty; -1 means
        // none is left.
        if (rightmost <= 0)
            return QString();
        cut.truncate(rightmost);
    }
}
