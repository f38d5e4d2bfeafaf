#include "checklinereporter.h"
#include "commandlinetext.h"
#include "crashguard.h"
#include "folderowner.h"
#include "folderreach.h"
#include "hardlink.h"
#include "jsonreport.h"
#include "logfilecheck.h"
#include "logreporter.h"
#include "logsink.h"
#include "messages.h"
#include "pathwalk.h"
#include "plantedlink.h"
#include "progressline.h"
#include "progressreporter.h"
#include "reporterlist.h"
#include "sidefile.h"
#include "standarderrorreporter.h"
#include "standardstreams.h"
#include "statusreport.h"
#include "stoprequest.h"
#include "translationlookup.h"
#include "updateprofile.h"
#include "upgraderun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>
#include <QTranslator>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The arguments after the options, byte for byte as the command line gave them, for the log
// file's path and the translations' names. After a successful parse, an argument before the
// first "--" that begins with "-" is an option.
static std::vector<const char *> positionalArguments(int argc, char *argv[])
{
    std::vector<const char *> arguments;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        if (!optionsEnded && std::strcmp(argv[i], "--") == 0)
            optionsEnded = true;
        else if (optionsEnded || argv[i][0] != '-')
            arguments.push_back(argv[i]);
    }
    return arguments;
}

// "-" before the first "--": an option with no name, as the usage says of every argument that
// begins with "-"; a log file of that name would be taken for standard input or output.
static bool hasLoneDash(int argc, char *argv[])
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "-") == 0)
            return true;
    }
    return false;
}

// How long a translation file may take to load before it counts as damaged.
static const unsigned translationTimeoutSeconds = 5;

// Qt's loader trusts the lengths inside a file, so a damaged one can crash it or make it loop; an
// allocation that a damaged length asks for and that fails ends in abort(), which the guard
// catches too. A name that loads is looked up at once, under the same guard, so that it does so
// here, before any database is touched, and the run ends with a report that names the file.
static bool loadTranslationGuarded(QTranslator *translator, const QStringList &searchPath,
                                   const QString &name, QString *file)
{
    const QByteArray report
        = QByteArray(logFile ? "Warning: " : "") + CommandLineText::damagedTranslation(name) + "\n";
    CrashGuard guard(report, logFile ? fileno(logFile) : fileno(stderr), translationTimeoutSeconds);
    if (!loadTranslation(translator, searchPath, name, file))
        return false;
    UpdateProfile::lookUpLabels(*translator);
    return true;
}

// Every argument is offered as a translation, the log file's name too; only that one is tried
// quietly, since it names the log. The names not found are told once all were tried: only then
// is it known whether the labels stay untranslated.
static void installTranslations(QCoreApplication &app, const std::vector<const char *> &names)
{
    const QStringList searchPath = translationSearchPath();
    QStringList notFound;
    bool anyLoaded = false;
    for (size_t i = 0; i < names.size(); ++i) {
        const QString name = QString::fromLocal8Bit(names[i]);
        auto translator = new QTranslator(&app);
        QString file;
        if (loadTranslationGuarded(translator, searchPath, name, &file)) {
            QCoreApplication::installTranslator(translator);
            anyLoaded = true;
            logEntry(CommandLineText::translationLoaded(
                name, QDir::cleanPath(QFileInfo(file).absoluteFilePath())));
        } else {
            delete translator;
            if (i > 0)
                notFound << name;
        }
    }
    for (const QString &name : notFound)
        logEntry(CommandLineText::translationNotFound(name, searchPath, anyLoaded));
}

static bool writeOut(const QByteArray &text)
{
    if (std::fputs(text.constData(), stdout) >= 0 && std::fflush(stdout) == 0)
        return true;
    std::fputs(
        CommandLineText::outputNotWritten(QString::fromLocal8Bit(std::strerror(errno))).constData(),
        stderr);
    return false;
}

// Why the log file could not be opened, in the words of the folder's owner where the run took
// its identity and the owner may not write the file.
static QString logNotOpenedReason(const QString &path, int error)
{
    if (error == EEXIST)
        return Messages::danglingLink();
    const QString owner = FolderOwner::identityTaken();
    if (error == EACCES && !owner.isEmpty() && QFileInfo::exists(path))
        return Messages::ownerMayNotWrite(FolderOwner::ownerOf(path), owner);
    return QString::fromLocal8Bit(std::strerror(error));
}

// The log is opened before anything else, and then compared with the databases' files: that is
// the file the entries would go into, whatever its name. A log that this run created and then
// refused is removed again. Returns false when the log is one of the databases' files.
static bool openTheLog(const char *path, const QString &logPath)
{
    QByteArray name;
    QString planted;
    const int folder = PathWalk::openFolderOf(path, &name, &planted);
    if (!planted.isEmpty()) {
        std::fputs(CommandLineText::plantedLink(planted, QString()).constData(), stderr);
        return false;
    }
    bool created = false;
    const int fd = folder < 0
        ? -1
        : openLogFile(folder, name.constData(), PlantedLink::mayFollow(logPath), &created);
    const int error = errno;
    if (folder >= 0)
        close(folder);
    if (fd < 0) {
        std::fputs(CommandLineText::logFileNotOpened(logPath, logNotOpenedReason(logPath, error))
                       .constData(),
                   stderr);
        return true;
    }
    const QString file = databaseFileOf(fd, UpgradeRun::databases);
    if (file.isEmpty()) {
        useLogFile(fd);
        return true;
    }
    struct stat opened;
    struct stat named;
    if (created && fstat(fd, &opened) == 0 && lstat(path, &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
        unlink(path);
    close(fd);
    std::fputs(CommandLineText::logFileIsADatabase(logPath, file,
                                                   databaseOfFile(file, UpgradeRun::databases))
                   .constData(),
               stderr);
    return false;
}

// The line that refuses a planted link or a second hard link among the names, where root runs in a
// folder that others may write; empty where there is none.
static QByteArray plantedFileRefusal(const QStringList &names)
{
    const QString link = PlantedLink::among(names);
    if (!link.isEmpty())
        return CommandLineText::plantedLink(link,
                                            SideFile::databaseOf(link, UpgradeRun::databases));
    const QString hardLinked = HardLink::among(names);
    if (!hardLinked.isEmpty())
        return CommandLineText::hardLinked(hardLinked,
                                           SideFile::databaseOf(hardLinked, UpgradeRun::databases));
    return QByteArray();
}

// Reads, and writes nothing but the log, when one is named; without one, it is silent.
static int reportStatus(int argc, char *argv[], JsonReport *report)
{
    QElapsedTimer timer;
    timer.start();
    if (logFile)
        logEntry(CommandLineText::statusStarted());
    QCoreApplication app(argc, argv);
    const int status = printStatus(report);
    if (logFile)
        logEntry(Messages::finished(status, timer.elapsed()));
    syncLogFile();
    return status;
}

// The channels a run reports to, in the order each event reaches them: the progress line is erased
// before any other line, and a failed database's log entry comes before its line on standard
// error, which comes before the log's last entry. With a JSON report, standard output gets its
// document in place of a check's lines.
static int upgrade(const UpdateProfile::Labels &labels, bool check, JsonReport *jsonReport)
{
    ProgressReporter progress;
    LogReporter log(check);
    StandardErrorReporter standardError(check);
    CheckLineReporter checkLines;
    ReporterList reporters;
    reporters.add(&progress);
    reporters.add(&log);
    reporters.add(&standardError);
    if (jsonReport)
        reporters.add(jsonReport);
    else if (check)
        reporters.add(&checkLines);
    return UpgradeRun(labels, check, reporters).exec();
}

int main(int argc, char *argv[])
{
    if (!openClosedStandardStreams())
        return 1;
    // A closed standard error or output then fails a write, which loses the message and nothing
    // else, instead of ending the upgrade half way.
    std::signal(SIGPIPE, SIG_IGN);
    // Read before anything exists, so that asking for help or giving an unknown option touches
    // nothing: no log file, no database, no translation.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const QCommandLineOption check({"c", "check"}, "Checks the upgrade and rolls it back.");
    const QCommandLineOption help({"h", "help"}, "Shows the usage.");
    const QCommandLineOption version({"v", "version"}, "Shows the version.");
    const QCommandLineOption statusOption({"s", "status"}, "Shows each database's version.");
    const QCommandLineOption json("json", "Writes the outcome as one JSON document.");
    parser.addOption(check);
    parser.addOption(statusOption);
    parser.addOption(json);
    parser.addOption(help);
    parser.addOption(version);
    if (!parser.parse(arguments)) {
        std::fputs(CommandLineText::commandLineRefused(parser.errorText()).constData(), stderr);
        return 2;
    }
    if (hasLoneDash(argc, argv)) {
        std::fputs(CommandLineText::commandLineRefused(CommandLineText::loneDash()).constData(),
                   stderr);
        return 2;
    }
    if (parser.isSet(check) && parser.isSet(statusOption)) {
        std::fputs(
            CommandLineText::commandLineRefused(CommandLineText::checkAndStatus()).constData(),
            stderr);
        return 2;
    }
    if (parser.isSet(help))
        return writeOut(CommandLineText::usage()) ? 0 : 1;
    if (parser.isSet(version))
        return writeOut(CommandLineText::version()) ? 0 : 1;

    const QString identityRefused = FolderOwner::takeIdentity();
    if (!identityRefused.isEmpty()) {
        std::fputs(CommandLineText::identityNotTaken(identityRefused).constData(), stderr);
        return 1;
    }
    const QString notPassable = FolderReach::firstNotPassable();
    if (!notPassable.isEmpty()) {
        std::fputs(CommandLineText::folderNotReachable(notPassable, FolderOwner::runningUser())
                       .constData(),
                   stderr);
        return 1;
    }
    const std::vector<const char *> names = positionalArguments(argc, argv);
    const QString logPath = names.empty() ? QString() : QString::fromLocal8Bit(names.front());
    const QByteArray planted
        = plantedFileRefusal(SideFile::withSideFiles(UpgradeRun::databases) << logPath);
    if (!planted.isEmpty()) {
        std::fputs(planted.constData(), stderr);
        return 2;
    }
    if (!names.empty() && !openTheLog(names.front(), logPath))
        return 2;
    const JsonReport::Mode mode = parser.isSet(statusOption) ? JsonReport::Mode::Status
        : parser.isSet(check)                                ? JsonReport::Mode::Check
                                                             : JsonReport::Mode::Run;
    JsonReport report(mode);
    JsonReport *const jsonReport = parser.isSet(json) ? &report : nullptr;
    if (parser.isSet(statusOption))
        return reportStatus(argc, argv, jsonReport);
    StopRequest::watch();
    ProgressLine::watchTerminal();
    logEntry(CommandLineText::runStarted(parser.isSet(check)));
    QCoreApplication app(argc, argv);
    installTranslations(app, names);
    const UpdateProfile::Labels labels = UpdateProfile::translatedLabels();
    const int status = upgrade(labels, parser.isSet(check), jsonReport);
    syncLogFile();
    if (StopRequest::signal() != 0)
        StopRequest::endBySignal();
    if (status == 0)
        closeLogFile();
    return status;
}
