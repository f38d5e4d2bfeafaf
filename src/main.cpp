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
#include "sqlitefiles.h"
#include "standarderrorreporter.h"
#include "standardoutput.h"
#include "standardstreams.h"
#include "statusreport.h"
#include "stoprequest.h"
#include "terminalsummaryreporter.h"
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
// first "--" that begins with "-" is an option, and the one after a lone "--wait" is its value.
static std::vector<const char *> positionalArguments(int argc, char *argv[])
{
    std::vector<const char *> arguments;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        if (!optionsEnded && std::strcmp(argv[i], "--") == 0)
            optionsEnded = true;
        else if (!optionsEnded && std::strcmp(argv[i], "--wait") == 0)
            ++i;
        else if (optionsEnded || argv[i][0] != '-')
            arguments.push_back(argv[i]);
    }
    return arguments;
}

// Whether one of the arguments before the first "--" is the given one.
static bool givenBeforeOptionsEnd(int argc, char *argv[], const char *argument)
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], argument) == 0)
            return true;
    }
    return false;
}

// "-" before the first "--": an option with no name, as the usage says of every argument that
// begins with "-"; a log file of that name would be taken for standard input or output.
static bool hasLoneDash(int argc, char *argv[])
{
    return givenBeforeOptionsEnd(argc, argv, "-");
}

// The mode of a command line that the parser refused, as far as its options tell it.
static JsonReport::Mode modeOfRefused(int argc, char *argv[])
{
    if (givenBeforeOptionsEnd(argc, argv, "--status") || givenBeforeOptionsEnd(argc, argv, "-s"))
        return JsonReport::Mode::Status;
    if (givenBeforeOptionsEnd(argc, argv, "--check") || givenBeforeOptionsEnd(argc, argv, "-c"))
        return JsonReport::Mode::Check;
    return JsonReport::Mode::Run;
}

// A run that ends before it began, with nothing touched: one line on standard error, and with
// --json the document, which holds no database and names the cause.
static int refuse(const QByteArray &line, const QString &cause, int status, JsonReport *report)
{
    std::fputs(line.constData(), stderr);
    if (report) {
        // The line's words, without the program's name before them.
        report->noteRefusal(cause, QString::fromLocal8Bit(line).trimmed().section(' ', 1));
        report->write(status, 0);
    }
    return status;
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
    const QByteArray report = QByteArray(logFile ? "Warning: " : "")
        + CommandLineText::damagedTranslation(OutsideText(name)) + "\n";
    CrashGuard guard(report, logFile ? fileno(logFile) : fileno(stderr), translationTimeoutSeconds);
    if (!loadTranslation(translator, searchPath, name, file))
        return false;
    UpdateProfile::lookUpLabels(*translator);
    return true;
}

// Every argument is offered as a translation, the log file's name too; only that one is tried
// quietly, since it names the log. The names not found are told once all were tried: only then
// is it known whether the labels stay untranslated.
static void installTranslations(QCoreApplication &app, const std::vector<const char *> &names,
                                JsonReport *report)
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
            const QString loaded = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
            logEntry(CommandLineText::translationLoaded(OutsideText(name), OutsideText(loaded)));
            if (report)
                report->addTranslation(OutsideText(name), OutsideText(loaded));
        } else {
            delete translator;
            if (i > 0)
                notFound << name;
        }
    }
    for (const QString &name : notFound) {
        const Messages::Entry entry
            = CommandLineText::translationNotFound(OutsideText(name), searchPath, anyLoaded);
        logEntry(entry);
        // The installer that reads standard error hears of it too: the labels may stay
        // untranslated.
        if (logFile)
            std::fputs(Messages::onStandardError(entry.text).constData(), stderr);
        if (report)
            report->addTranslation(OutsideText(name), OutsideText());
    }
}

// Why the log file could not be opened, in the words of the folder's owner where the run took
// its identity and the owner may not write the file.
static QString logNotOpenedReason(const QString &path, int error)
{
    if (error == EEXIST)
        return Messages::danglingLink();
    const QString owner = FolderOwner::identityTaken();
    if (error == EACCES && !owner.isEmpty() && QFileInfo::exists(path))
        return Messages::ownerMayNotWrite(OutsideText(FolderOwner::ownerOf(path)),
                                          OutsideText(owner));
    return OutsideText(QString::fromLocal8Bit(std::strerror(error))).escaped();
}

// The log is opened before anything else, and then compared with the databases' files: that is
// the file the entries would go into, whatever its name. A log that this run created and then
// refused is removed again. Returns false when the log is one of the databases' files.
static bool openTheLog(const char *path, const QString &logPath, JsonReport *report)
{
    QByteArray name;
    bool followLinks = false;
    QString planted;
    const int folder = PathWalk::openFolderOf(path, &name, &followLinks, &planted);
    if (!planted.isEmpty()) {
        refuse(CommandLineText::plantedLink(OutsideText(planted), QString()), "planted-link", 2,
               report);
        return false;
    }
    bool created = false;
    const int fd = folder < 0 ? -1 : openLogFile(folder, name.constData(), followLinks, &created);
    const int error = errno;
    if (folder >= 0)
        close(folder);
    if (fd < 0) {
        std::fputs(CommandLineText::logFileNotOpened(OutsideText(logPath),
                                                     logNotOpenedReason(logPath, error))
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
    refuse(CommandLineText::logFileIsADatabase(OutsideText(logPath), file,
                                               databaseOfFile(file, UpgradeRun::databases)),
           "usage", 2, report);
    return false;
}

// The line that refuses a planted link or a second hard link among the names, where root runs in a
// folder that others may write; empty where there is none.
static QByteArray plantedFileRefusal(const QStringList &names)
{
    const QString link = PlantedLink::among(names);
    if (!link.isEmpty())
        return CommandLineText::plantedLink(OutsideText(link),
                                            SideFile::databaseOf(link, UpgradeRun::databases));
    const QString hardLinked = HardLink::among(names);
    if (!hardLinked.isEmpty())
        return CommandLineText::hardLinked(OutsideText(hardLinked),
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
        logEntry(Messages::finished(status, timer.elapsed(), standardOutputRefusal()));
    syncLogFile();
    return status;
}

// The channels a run reports to, in the order each event reaches them: the progress line is erased
// before any other line, and a failed database's log entry comes before its line on standard
// error, which comes before the log's last entry; the summary for a person comes after it. With a
// JSON report, standard output gets its document in place of a check's lines. A run that a signal
// stopped ends by it.
static int upgrade(const UpdateProfile::Labels &labels, bool check, int lockWaitSeconds,
                   JsonReport *jsonReport)
{
    ProgressReporter progress;
    LogReporter log(check);
    StandardErrorReporter standardError(check);
    CheckLineReporter checkLines;
    TerminalSummaryReporter summary(check);
    ReporterList reporters;
    reporters.add(&progress);
    reporters.add(&log);
    reporters.add(&standardError);
    if (TerminalSummaryReporter::wanted())
        reporters.add(&summary);
    if (jsonReport)
        reporters.add(jsonReport);
    else if (check)
        reporters.add(&checkLines);
    UpgradeRun run(labels, check, lockWaitSeconds, reporters);
    const int status = run.exec();
    syncLogFile();
    if (run.stopSignal() != 0)
        StopRequest::endBySignal();
    return status;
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
    const QCommandLineOption wait("wait", "Waits this long for another program's lock.", "SECONDS",
                                  "5");
    parser.addOption(check);
    parser.addOption(statusOption);
    parser.addOption(json);
    parser.addOption(wait);
    parser.addOption(help);
    parser.addOption(version);
    if (!parser.parse(arguments)) {
        JsonReport refused(modeOfRefused(argc, argv), CommandLineText::versionNumber());
        return refuse(CommandLineText::commandLineRefused(OutsideText(parser.errorText())), "usage",
                      2, givenBeforeOptionsEnd(argc, argv, "--json") ? &refused : nullptr);
    }
    const JsonReport::Mode mode = parser.isSet(statusOption) ? JsonReport::Mode::Status
        : parser.isSet(check)                                ? JsonReport::Mode::Check
                                                             : JsonReport::Mode::Run;
    JsonReport report(mode, CommandLineText::versionNumber());
    JsonReport *const jsonReport = parser.isSet(json) ? &report : nullptr;
    if (hasLoneDash(argc, argv))
        return refuse(CommandLineText::loneDash(), "usage", 2, jsonReport);
    if (parser.isSet(check) && parser.isSet(statusOption))
        return refuse(CommandLineText::checkAndStatus(), "usage", 2, jsonReport);
    bool waitIsNumber = false;
    const int lockWaitSeconds = parser.value(wait).toInt(&waitIsNumber);
    if (!waitIsNumber || lockWaitSeconds < 0 || lockWaitSeconds > CommandLineText::maxWaitSeconds)
        return refuse(CommandLineText::waitNotSeconds(OutsideText(parser.value(wait))), "usage", 2,
                      jsonReport);
    if (parser.isSet(help))
        return writeToStandardOutput(CommandLineText::usage()) ? 0 : 1;
    if (parser.isSet(version))
        return writeToStandardOutput(CommandLineText::version()) ? 0 : 1;

    const QString identityRefused = FolderOwner::takeIdentity();
    if (!identityRefused.isEmpty())
        return refuse(CommandLineText::identityNotTaken(OutsideText(identityRefused)),
                      "identity-not-taken", 1, jsonReport);
    const QString notPassable = FolderReach::firstNotPassable();
    if (!notPassable.isEmpty())
        return refuse(CommandLineText::folderNotReachable(OutsideText(notPassable),
                                                          OutsideText(FolderOwner::runningUser())),
                      "folder-not-reachable", 1, jsonReport);
    const std::vector<const char *> names = positionalArguments(argc, argv);
    const QString logPath = names.empty() ? QString() : QString::fromLocal8Bit(names.front());
    const QByteArray planted
        = plantedFileRefusal(SideFile::withSideFiles(UpgradeRun::databases) << logPath);
    if (!planted.isEmpty())
        return refuse(planted, "planted-link", 2, jsonReport);
    if (!names.empty()) {
        if (!openTheLog(names.front(), logPath, jsonReport))
            return 2;
        report.noteLogNamed();
    }
    if (!logFile)
        useStandardError();
    SqliteFiles::watch();
    if (parser.isSet(statusOption))
        return reportStatus(argc, argv, jsonReport);
    StopRequest::watch();
    ProgressLine::watchTerminal();
    logEntry(CommandLineText::runStarted(parser.isSet(check)));
    QCoreApplication app(argc, argv);
    installTranslations(app, names, jsonReport);
    const UpdateProfile::Labels labels = UpdateProfile::translatedLabels();
    const int status = upgrade(labels, parser.isSet(check), lockWaitSeconds, jsonReport);
    if (status == 0)
        closeLogFile();
    return status;
}
