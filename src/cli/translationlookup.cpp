#include "translationlookup.h"

#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <climits>

// The installed folder comes last, so that every name that resolved before it was added still
// resolves to the same file.
QStringList translationSearchPath()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QString qtTranslations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    const QString qtTranslations = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
    return {".", "..", qtTranslations, QStringLiteral(DBUPDATE_INSTALLED_TRANSLATIONS)};
}

// No file can have a longer name; Qt's loader would try every shorter form of it in each folder,
// which for a name of thousands of parts takes longer than the crash guard allows.
static bool longerThanAFileName(const QString &name)
{
    return QFile::encodeName(QFileInfo(name).fileName()).size() > NAME_MAX;
}

bool loadTranslation(QTranslator *translator, const QStringList &searchPath, const QString &name)
{
    if (longerThanAFileName(name))
        return false;
    for (const QString &directory : searchPath) {
        if (translator->load(name, directory))
            return true;
    }
    return false;
}
