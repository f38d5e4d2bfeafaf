#include "crashguard.h"
#include "updatedata.h"
#include "updateprofile.h"
#include "updateqc.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

FILE *logFile = nullptr;

void logMessage(QtMsgType type, const char *msg)
{
    // Null again once the file was closed at the end of a successful run: late messages are
    // dropped.
    if (!logFile)
        return;
    const char *format = nullptr;
    switch (static_cast<unsigned>(type)) {
    case QtDebugMsg:
        format = "Debug: %s\n";
        break;
    case QtWarningMsg:
        format = "Warning: %s\n";
        break;
    case QtCriticalMsg:
        format = "Critical: %s\n";
        break;
    case QtFatalMsg:
        format = "Fatal: %s\n";
        break;
    default:
        return;
    }
    fprintf(logFile, format, msg);
    // Every entry reaches the file at once, so a killed or aborted process leaves all lines so far.
    fflush(logFile);
    if (type == QtFatalMsg)
        abort();
}

static void forwardMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    logMessage(type, message.toUtf8().constData());
}

QStringList translationSearchPath()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return {".", "..", QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
#else
    return {".", "..", QLibraryInfo::location(QLibraryInfo::TranslationsPath)};
#endif
}

bool loadTranslation(QTranslator *translator, const QStringList &searchPath, const QString &name)
{
    for (const QString &directory : searchPath) {
        if (translator->load(name, directory))
            return true;
    }
    return false;
}

// How long a translation file may take to load before it counts as damaged.
static const unsigned translationTimeoutSeconds = 5;

// Qt's loader trusts the lengths inside a file, so a damaged one can crash it or make it loop. A
// name that loads is looked up at once, under the same guard, so that it does so here, before
// any database is touched, and the run ends with a report that names the file.
static bool loadTranslationGuarded(QTranslator *translator, const QStringList &searchPath,
                                   const QString &name)
{
    const QByteArray report = QByteArray(logFile ? "Warning: " : "") + "The translation "
        + name.toLocal8Bit() + " is damaged: Qt's translation loader crashed or hung on it. "
        + "No database was touched.\n";
    CrashGuard guard(report, logFile ? fileno(logFile) : fileno(stderr), translationTimeoutSeconds);
    if (!loadTranslation(translator, searchPath, name))
        return false;
    UpdateProfile::lookUpLabels(*translator);
    return true;
}

bool runProfileUpdate(const UpdateProfile::Labels &labels)
{
    UpdateProfile updater(labels, nullptr);
    return updater.update();
}

bool runDataUpdate()
{
    UpdateData updater(nullptr);
    return updater.update();
}

bool runQcUpdate()
{
    UpdateQc updater(nullptr);
    return updater.update();
}

int main(int argc, char *argv[])
{
    if (argc > 1) {
        logFile = fopen(argv[1], "a");
        if (logFile)
            qInstallMessageHandler(forwardMessage);
    }
    QCoreApplication app(argc, argv);
    const QStringList searchPath = translationSearchPath();
    // Every argument is offered as a translation, the log file's name too.
    for (int i = 1; i < argc; ++i) {
        auto translator = new QTranslator(&app);
        if (loadTranslationGuarded(translator, searchPath, QString::fromLocal8Bit(argv[i])))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
    const UpdateProfile::Labels labels = UpdateProfile::translatedLabels();
    // The first failure ends the run: a later database is not even opened.
    if (!runProfileUpdate(labels) || !runDataUpdate() || !runQcUpdate())
        return 1;
    if (logFile) {
        fclose(logFile);
        logFile = nullptr;
    }
    return 0;
}
