#include "crashguard.h"
#include "logsink.h"
#include "translationlookup.h"
#include "updatedata.h"
#include "updateprofile.h"
#include "updateqc.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <QTranslator>

#include <cstdio>
#include <cstring>
#include <vector>

static const char usage[] = R"(Usage: dbupdate [options] [LOGFILE [TRANSLATION ...]]

Upgrades the analyser workstation's databases in the working folder to schema
version 2, in this order: profile.db, data.db, qc.db. A missing database is
created empty. Every run also refreshes the default settings and the reagent
catalogue of profile.db. Each database is upgraded all or nothing.

Arguments:
  LOGFILE        The log file, appended to and created when missing; every
                 failed statement writes one entry. Without it, messages go to
                 standard error. It is also tried as a translation name.
  TRANSLATION    Qt translation files (NAME.qm or NAME), looked up in ".",
                 "..", Qt's translations folder and )" DBUPDATE_INSTALLED_TRANSLATIONS R"(.
                 They translate the labels written into profile.db.

Options:
  -h, --help     Shows this text and touches nothing.
  -v, --version  Shows the version and touches nothing.
  --             Ends the options, so that a log file name may begin with "-".

Exit status:
  0  All three databases were upgraded.
  1  A database failed; the log says why. It was left as it was, and the
     databases after it were not touched.
  2  The command line was refused; nothing was touched.
)";

// The arguments after the options, byte for byte as the command line gave them, for the log
// file's path and the translations' names. A successful parse without --help or --version leaves
// only these and the first "--": any other argument that begins with "-" is an option.
static std::vector<const char *> positionalArguments(int argc, char *argv[])
{
    std::vector<const char *> arguments;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        if (!optionsEnded && std::strcmp(argv[i], "--") == 0)
            optionsEnded = true;
        else
            arguments.push_back(argv[i]);
    }
    return arguments;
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
    // Read before anything exists, so that asking for help or giving an unknown option touches
    // nothing: no log file, no database, no translation.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const QCommandLineOption help({"h", "help"}, "Shows the usage.");
    const QCommandLineOption version({"v", "version"}, "Shows the version.");
    parser.addOption(help);
    parser.addOption(version);
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "dbupdate: %s See dbupdate --help\n",
                     parser.errorText().toLocal8Bit().constData());
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("dbupdate %s (Qt %s)\n", DBUPDATE_VERSION, qVersion());
        return 0;
    }

    const std::vector<const char *> names = positionalArguments(argc, argv);
    if (!names.empty())
        openLogFile(names.front());
    QCoreApplication app(argc, argv);
    const QStringList searchPath = translationSearchPath();
    // Every argument is offered as a translation, the log file's name too.
    for (const char *name : names) {
        auto translator = new QTranslator(&app);
        if (loadTranslationGuarded(translator, searchPath, QString::fromLocal8Bit(name)))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
    const UpdateProfile::Labels labels = UpdateProfile::translatedLabels();
    // The first failure ends the run: a later database is not even opened.
    if (!runProfileUpdate(labels) || !runDataUpdate() || !runQcUpdate())
        return 1;
    closeLogFile();
    return 0;
}
