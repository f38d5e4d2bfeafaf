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

bool runProfileUpdate()
{
    UpdateProfile updater(nullptr);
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
        if (loadTranslation(translator, searchPath, QString::fromLocal8Bit(argv[i])))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
    // The first failure ends the run: a later database is not even opened.
    if (!runProfileUpdate() || !runDataUpdate() || !runQcUpdate())
        return 1;
    if (logFile) {
        fclose(logFile);
        logFile = nullptr;
    }
    return 0;
}
