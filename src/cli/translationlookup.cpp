#include "translationlookup.h"

#include "commandlinetext.h"
#include "logsink.h"
#include "plantedfile.h"
#include "translationcandidate.h"

#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <QVariant>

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

// The translator reads the bytes where they are, so it holds them for as long as it lives.
static bool loadOwned(QTranslator *translator, const QString &name, const QString &file,
                      const QString &directory)
{
    QByteArray bytes;
    QString owner;
    if (!PlantedFile::readOwned(file, &bytes, &owner)) {
        if (!owner.isEmpty())
            logEntry(CommandLineText::translationNotOwned(OutsideText(name), OutsideText(file),
                                                          OutsideText(owner)));
        return false;
    }
    translator->setProperty("bytes", bytes);
    return translator->load(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(),
                            directory);
}

bool loadTranslation(QTranslator *translator, const QStringList &searchPath, const QString &name,
                     QString *file)
{
    if (longerThanAFileName(name))
        return false;
    for (const QString &directory : searchPath) {
        const QString candidate = translationCandidate(name, directory);
        if (candidate.isEmpty())
            continue;
        if (!PlantedFile::ruleApplies(candidate)) {
            if (translator->load(name, directory)) {
                *file = translator->filePath();
                return true;
            }
        } else if (loadOwned(translator, name, candidate, directory)) {
            *file = candidate;
            return true;
        }
    }
    return false;
}
