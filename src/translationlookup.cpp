#include "translationlookup.h"

#include <QLibraryInfo>
#include <QTranslator>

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

bool loadTranslation(QTranslator *translator, const QStringList &searchPath, const QString &name)
{
    for (const QString &directory : searchPath) {
        if (translator->load(name, directory))
            return true;
    }
    return false;
}
