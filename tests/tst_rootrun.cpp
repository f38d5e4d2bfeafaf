#include "testsupport.h"

#include <QCryptographicHash>
#include <QProcess>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

// The folder's owner in these tests: the user nobody, whose folder has a group that is not
// nobody's own, so that a run which takes the folder's group instead of the owner's shows. What
// the run creates has nobody's own group, nogroup.
static const uid_t owner = 65534;
static const gid_t ownerGroup = 100;
static const gid_t ownersOwnGroup = 65534;

// What can be seen of each file of a folder: its bytes, its owner and group.
static QMap<QString, QString> snapshot(const QString &folder)
{
    QMap<QString, QString> files;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::System)) {
        // A FIFO would keep the read waiting for a writer.
        struct stat kind;
        QFile file(info.filePath());
        QByteArray bytes;
        if (stat(QFile::encodeName(info.filePath()).constData(), &kind) == 0
            && S_ISREG(kind.st_mode) && file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        files[info.fileName()]
            = QString("%1 %2:%3")
                  .arg(QString::fromLatin1(
                      QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()))
                  .arg(info.ownerId())
                  .arg(info.groupId());
    }
    return files;
}

static bool giveTo(const QString &file, uid_t uid, gid_t gid)
{
    return lchown(QFile::encodeName(file).constData(), uid, gid) == 0;
}

class RootRunTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void runAsRootActsAsTheFolderOwner_data();
    void runAsRootActsAsTheFolderOwner();
    void plantedLinkIsRefused_data();
    void plantedLinkIsRefused();
    void identityThatCannotBeTakenTouchesNothing();
    void linkPlantedDuringTheRunIsNotFollowed();
    void whatCannotBeWrittenIsNamedAsTheCause_data();
    void whatCannotBeWrittenIsNamedAsTheCause();
    void immutableFileIsNamedAsTheCause();
    void attackerInTheFolderGainsNothing_data();
    void attackerInTheFolderGainsNothing();
    void databaseCreatedButNotOpenedIsRemoved();
    void lockHolderThatIsTheFirstProcessOfItsNamespaceIsNamed();
};

void RootRunTest::init()
{
    if (geteuid() != 0)
        QSKIP("only root can take another user's identity");
}

// The folder "work" belongs to the owner, with its databases; "outside" beside it is root's, with
// a database and a text file that the owner may read but not write, and a secret it may not read.
void RootRunTest::runAsRootActsAsTheFolderOwner_data()
{
    QTest::addColumn<QString>("attack");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");

    const QStringList log{"update.log"};
    const QString mayNotWrite
        = "it belongs to root, and the folder's owner nobody may not write it";
    QTest::newRow("none: every file the run creates is the owner's")
        << "none" << log << 0 << "Debug: dbupdate finished with status 0";
    QTest::newRow("a dangling link as qc.db")
        << "qc.db->../outside/new.db" << log << 0
        << "qc.db: cannot be opened (it is a link to a file that does not exist)";
    QTest::newRow("a dangling link as the log")
        << "update.log->../outside/new.log" << log << 0
        << "cannot open the log file update.log (it is a link to a file that does not exist)";
    QTest::newRow("profile.db a link to a database the owner may not write")
        << "profile.db->../outside/profile.db" << log << 1
        << "profile.db: not upgraded; left as it was, at version 0: " + mayNotWrite
            + "; let nobody write profile.db (it belongs to root), then run dbupdate again";
    QTest::newRow("data.db a link to a database the owner may not write")
        << "data.db->../outside/profile.db" << log << 1
        << "data.db: not upgraded; left as it was, at version 0: " + mayNotWrite;
    QTest::newRow("qc.db a link to a secret")
        << "qc.db->../outside/secret" << log << 0 << "qc.db: cannot be opened";
    QTest::newRow("the log a link to a text file the owner may not write")
        << "update.log->../outside/text" << log << 0
        << "cannot open the log file update.log (" + mayNotWrite + ")";
    // Root's shell has root's group among its groups; the owner's identity has no other group.
    QTest::newRow("a profile.db of root's group that the group may write")
        << "root's profile.db 0:0 0660" << log << 1
        << "profile.db: not upgraded; left as it was: " + mayNotWrite;
    // The owner is named, not the user whose id is the file's group; the folder's group is not
    // one of the owner's own, so the run may not even read the file.
    QTest::newRow("a data.db of root's that the folder's group may only read")
        << "root's data.db 0:100 0640" << log << 1
        << "data.db: not upgraded; left as it was: " + mayNotWrite;
    // SQLite needs to write a journal beside the database, hot or not: a file of root's there is
    // named, with who may not write it.
    const QString journalOfRoots
        = "profile.db-journal belongs to root, and nobody may not write it";
    QTest::newRow("an empty journal of root's that the owner may read")
        << "root's profile.db-journal 0:0 0644" << log << 1
        << "profile.db: not upgraded; left as it was, at version 0: " + journalOfRoots;
    QTest::newRow("a journal of root's without a header that the owner may read")
        << "root's profile.db-journal 0:0 0644 text" << log << 1
        << "profile.db: not upgraded; left as it was: " + journalOfRoots;
    QTest::newRow("a new qc.db swapped for a link as soon as it appears")
        << "race" << log << 0 << QString();
    QTest::newRow("the log through a link to the folder with a name that is no UTF-8")
        << "\\xff->." << QStringList{"-c", "exec \"$0\" $'\\xff/data.db'"} << 2
        << "is the database data.db";
    QTest::newRow("the log through y/.. with y a link, data.db not there yet")
        << "y->sub" << QStringList{"y/../data.db"} << 2 << "is the database data.db";
    QTest::newRow("the log named as data.db's journal")
        << "journal" << QStringList{"data.db-journal"} << 2
        << "is data.db-journal, a file that SQLite keeps beside the database data.db";
    QTest::newRow("a FIFO as the log")
        << "fifo" << QStringList{"fifo.log"} << 0 << "cannot open the log file fifo.log";
}

void RootRunTest::runAsRootActsAsTheFolderOwner()
{
    QFETCH(QString, attack);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, said);

    Workspace workspace("work");
    QVERIFY(QFile::setPermissions(workspace.path(".."), QFileDevice::Permissions(0x7755)));
    const QString outside = workspace.path("../outside");
    QVERIFY(QDir().mkdir(outside));
    QCOMPARE(workspace.loadSample("../outside/profile.db", "profile-v0.sql"), QString());
    QFile text(outside + "/text");
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("a line of root's\n");
    text.close();
    QFile secret(outside + "/secret");
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("root:$6$secret\n");
    secret.close();
    QVERIFY(secret.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    for (const QString &file : QDir(workspace.path(".")).entryList(QDir::Files))
        QVERIFY(giveTo(workspace.path(file), owner, ownerGroup));
    QVERIFY(giveTo(workspace.path("."), owner, ownerGroup));

    if (attack.startsWith("y->")) {
        QVERIFY(QFile::remove(workspace.path("data.db")));
        QVERIFY(QDir().mkdir(workspace.path("sub")));
        QVERIFY(giveTo(workspace.path("sub"), owner, ownerGroup));
    }
    if (attack.contains("->")) {
        // The name's bytes as they stand: "\xff" is the byte 0xff, which no UTF-8 text holds.
        QByteArray name = attack.section("->", 0, 0).toUtf8();
        if (name == "\\xff")
            name = "\xff";
        const QByteArray link = QFile::encodeName(workspace.path(".")) + '/' + name;
        QFile::remove(QFile::decodeName(link));
        QCOMPARE(symlink(attack.section("->", 1).toUtf8().constData(), link.constData()), 0);
        QCOMPARE(lchown(link.constData(), owner, ownerGroup), 0);
    }
    if (attack == "fifo") {
        QCOMPARE(mkfifo(QFile::encodeName(workspace.path("fifo.log")).constData(), 0600), 0);
        QVERIFY(giveTo(workspace.path("fifo.log"), owner, ownerGroup));
    }
    // A database of root's, with the group and the mode given.
    QString rootsFile;
    if (attack.startsWith("root's ")) {
        const QStringList parts = attack.split(' ');
        rootsFile = parts.at(1);
        QFile journal(workspace.path(rootsFile));
        if (rootsFile.endsWith("-journal")) {
            QVERIFY(journal.open(QIODevice::WriteOnly));
            journal.write(parts.value(4) == "text" ? "not a journal's header\n" : "");
            journal.close();
        }
        QVERIFY(giveTo(workspace.path(rootsFile), 0, gid_t(parts.at(2).section(':', 1).toUInt())));
        QCOMPARE(chmod(QFile::encodeName(workspace.path(rootsFile)).constData(),
                       mode_t(parts.at(3).toUInt(nullptr, 8))),
                 0);
    }
    const QByteArray rootsFileBefore
        = rootsFile.isEmpty() ? QByteArray() : workspace.readFile(rootsFile);
    QProcess racer;
    if (attack == "race") {
        QVERIFY(QFile::remove(workspace.path("qc.db")));
        racer.setWorkingDirectory(workspace.path("."));
        racer.start("setpriv",
                    {"--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c",
                     "while :; do if [ -f qc.db ] && [ ! -L qc.db ]; then "
                     "ln -sfn ../outside/secret qc.tmp && mv -Tf qc.tmp qc.db; "
                     "exit; fi; done"});
        QVERIFY(racer.waitForStarted());
    }
    const QMap<QString, QString> outsideBefore = snapshot(outside);
    const QStringList given = QDir(workspace.path(".")).entryList(QDir::Files | QDir::System);

    const int exitStatus = attack.startsWith("\\xff")
        ? workspace.run(arguments + QStringList{DBUPDATE_PATH}, "bash")
        : !rootsFile.isEmpty()
        ? workspace.run(QStringList{"--groups=0", DBUPDATE_PATH} + arguments, "setpriv")
        : workspace.run(arguments);
    // The racer ends once it has swapped the file.
    if (!racer.waitForFinished(10000))
        racer.kill();
    racer.waitForFinished();
    // Qt cannot name the link whose name is no UTF-8, so it could not remove it.
    unlink(QByteArray(QFile::encodeName(workspace.path(".")) + "/\xff").constData());

    QCOMPARE(snapshot(outside), outsideBefore);
    QCOMPARE(exitStatus, status);
    const QString told = withoutTimes(workspace.log() + workspace.errors());
    QVERIFY2(told.contains(said), qPrintable(told));
    if (!rootsFile.isEmpty())
        QCOMPARE(workspace.readFile(rootsFile), rootsFileBefore);
    for (const QFileInfo &info :
         QDir(workspace.path(".")).entryInfoList(QDir::Files | QDir::System)) {
        if (info.fileName() == rootsFile)
            continue;
        struct stat file;
        QCOMPARE(lstat(QFile::encodeName(info.filePath()).constData(), &file), 0);
        const gid_t group = given.contains(info.fileName()) ? ownerGroup : ownersOwnGroup;
        QVERIFY2(file.st_uid == owner && file.st_gid == group, qPrintable(info.fileName()));
    }
}

// Root in a folder of its own that others may write, as an installer's shared folder can be.
// A link sits in the working folder or, for the log, in a shared folder of another user's; the
// working folder is everyone's to write, or root's alone.
void RootRunTest::plantedLinkIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<uid_t>("linkOwner");
    // The working folder's mode.
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("dangling");
    QTest::addColumn<int>("status");

    const QString shared = "../shared/update.log";
    QTest::newRow("profile.db, a link of another user's")
        << "profile.db" << owner << 0777 << false << 2;
    QTest::newRow("qc.db, a link of another user's") << "qc.db" << owner << 0777 << false << 2;
    QTest::newRow("the log, a link of another user's")
        << "update.log" << owner << 0777 << false << 2;
    QTest::newRow("profile.db, a link of root's") << "profile.db" << uid_t(0) << 0777 << false << 0;
    QTest::newRow("profile.db, a link of another user's in a folder its group may write")
        << "profile.db" << owner << 0775 << false << 2;
    QTest::newRow("profile.db, a link of another user's in a folder only root may write")
        << "profile.db" << owner << 0755 << false << 0;
    // SQLite would create the file that the link names.
    QTest::newRow("qc.db, a link of root's to a file that does not exist")
        << "qc.db" << uid_t(0) << 0777 << true << 0;
    QTest::newRow("the log in a shared folder, a link of root's")
        << shared << uid_t(0) << 0777 << false << 0;
    QTest::newRow("the log in a shared folder, a link of the folder owner's")
        << shared << owner << 0777 << false << 0;
    QTest::newRow("the log in a shared folder, a link of a third user's")
        << shared << uid_t(1234) << 0777 << false << 2;
}

void RootRunTest::plantedLinkIsRefused()
{
    QFETCH(QString, name);
    QFETCH(uid_t, linkOwner);
    QFETCH(int, folderMode);
    QFETCH(bool, dangling);
    QFETCH(int, status);

    Workspace workspace("work");
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    QVERIFY(QDir().mkdir(workspace.path("../outside")));
    QVERIFY(QDir().mkdir(workspace.path("../shared")));
    QVERIFY(giveTo(workspace.path("../shared"), owner, ownerGroup));
    QVERIFY(QFile::setPermissions(workspace.path("../shared"), QFileDevice::Permissions(0x7777)));
    const QString target = workspace.path("../outside/" + QFileInfo(name).fileName());
    QVERIFY(QFile::rename(workspace.path(name), target)
            || !QFileInfo::exists(workspace.path(name)));
    if (dangling)
        QVERIFY(QFile::remove(target));
    else if (!QFileInfo::exists(target))
        SQL_EXEC(target, {"create table lines(x)"});
    QVERIFY(QFile::link(target, workspace.path(name)));
    QVERIFY(giveTo(workspace.path(name), linkOwner, linkOwner));
    // The databases that are no links are the analyser user's, as in its own folder.
    for (const QString &file : QDir(workspace.path(".")).entryList(QDir::Files)) {
        if (!QFileInfo(workspace.path(file)).isSymLink())
            QVERIFY(giveTo(workspace.path(file), owner, ownerGroup));
    }
    QCOMPARE(chmod(QFile::encodeName(workspace.path(".")).constData(), mode_t(folderMode)), 0);
    const QMap<QString, QString> outsideBefore = snapshot(workspace.path("../outside"));
    const QMap<QString, QString> folderBefore = snapshot(workspace.path("."));

    QCOMPARE(workspace.run({name.endsWith(".log") ? name : "update.log"}), status);
    if (status == 2) {
        QCOMPARE(snapshot(workspace.path("../outside")), outsideBefore);
        QCOMPARE(snapshot(workspace.path(".")), folderBefore);
        QCOMPARE(QString::fromLocal8Bit(workspace.errors()),
                 "dbupdate: " + name
                     + " is a symbolic link that neither root nor the folder's owner owns, in a "
                       "folder that others may write; root does not follow it. Remove the link, "
                       "or run as the folder's owner\n");
    } else if (dangling) {
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY2(workspace.log().contains("it is a link to a file that does not exist"),
                 workspace.log().constData());
    } else if (name.endsWith(".log")) {
        QVERIFY(workspace.readFile("../outside/update.log").contains("\nDebug: dbupdate finished"));
    } else {
        QCOMPARE(selectRows(target, "select version from version"), QStringList{"2"});
    }
}

// Root that may not change its identity (a container without the capability, say) must not go
// on as root in the owner's folder: it touches nothing.
void RootRunTest::identityThatCannotBeTakenTouchesNothing()
{
    Workspace workspace("work");
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    for (const QString &file : QDir(workspace.path(".")).entryList(QDir::Files))
        QVERIFY(giveTo(workspace.path(file), owner, ownerGroup));
    QVERIFY(giveTo(workspace.path("."), owner, ownerGroup));
    const QMap<QString, QString> before = snapshot(workspace.path("."));

    const int status = workspace.run({"--bounding-set=-setuid,-setgid",
                                      "--inh-caps=-setuid,-setgid", DBUPDATE_PATH, "update.log"},
                                     "setpriv");

    QCOMPARE(status, 1);
    QCOMPARE(snapshot(workspace.path(".")), before);
    QVERIFY2(workspace.errors().startsWith("dbupdate: cannot run as the owner of the working "
                                           "folder (Operation not permitted); nothing was "
                                           "touched\n"),
             workspace.errors().constData());
}

// Another user swaps data.db for a link while profile.db is being upgraded, after the run has
// looked at the names: SQLite, which follows links itself, must not be left to upgrade the file
// that the link names.
void RootRunTest::linkPlantedDuringTheRunIsNotFollowed()
{
    Workspace workspace("work");
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    // Users enough that profile.db's transaction lasts long beyond the swap.
    SQL_EXEC(workspace.path("profile.db"),
             {"with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
              "insert into user select 1000 + i, 'user ' || i, 'x', 0 from n"});
    QVERIFY(QDir().mkdir(workspace.path("../outside")));
    const QString target = workspace.path("../outside/data.db");
    QVERIFY(QFile::copy(workspace.path("data.db"), target));
    QVERIFY(QFile::setPermissions(workspace.path("."), QFileDevice::Permissions(0x7777)));
    QVERIFY(QFile::setPermissions(workspace.path(".."), QFileDevice::Permissions(0x7755)));
    QVERIFY(QFile::setPermissions(workspace.path("../outside"), QFileDevice::Permissions(0x7777)));
    const QByteArray targetBefore = workspace.readFile("../outside/data.db");
    QProcess racer;
    racer.setWorkingDirectory(workspace.path("."));
    racer.start("setpriv",
                {"--reuid=65534", "--regid=100", "--clear-groups", "sh", "-c",
                 "while [ ! -e profile.db-journal ]; do :; done; "
                 "ln -s ../outside/data.db data.tmp && mv -Tf data.tmp data.db"});
    QVERIFY(racer.waitForStarted());

    const int status = workspace.run();
    QVERIFY(racer.waitForFinished(10000));

    QCOMPARE(racer.exitCode(), 0);
    QCOMPARE(status, 1);
    QVERIFY2(withoutTimes(workspace.log())
                 .contains("Critical: data.db: not upgraded; left as it was: it became "
                           "a symbolic link that neither root nor the folder's owner "
                           "owns; remove the link data.db, then run dbupdate again\n"),
             workspace.log().constData());
    QCOMPARE(workspace.readFile("../outside/data.db"), targetBefore);
}

void RootRunTest::whatCannotBeWrittenIsNamedAsTheCause_data()
{
    QTest::addColumn<bool>("profileWritable");
    QTest::addColumn<QString>("cause");

    QTest::newRow("the files may be written, their folder not")
        << true
        << "its folder cannot be written, and SQLite keeps the database's journal there; let "
           "nobody write the folder FOLDER (it belongs to root)";
    QTest::newRow("profile.db read-only, in a folder that cannot be written")
        << false << "it is read-only; let nobody write profile.db (it belongs to root)";
}

// A user that root's identity is not taken for runs in a folder of root's: where the file may be
// written, the cause names the folder; where it may not, the file.
void RootRunTest::whatCannotBeWrittenIsNamedAsTheCause()
{
    QFETCH(bool, profileWritable);
    QFETCH(QString, cause);

    Workspace workspace("work");
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    for (const QString &file : QDir(workspace.path(".")).entryList(QDir::Files))
        QVERIFY(QFile::setPermissions(workspace.path(file), QFileDevice::Permissions(0x6666)));
    if (!profileWritable)
        QVERIFY(
            QFile::setPermissions(workspace.path("profile.db"), QFileDevice::Permissions(0x4444)));
    QVERIFY(QFile::setPermissions(workspace.path(".."), QFileDevice::Permissions(0x7755)));
    QVERIFY(QFile::setPermissions(workspace.path("."), QFileDevice::Permissions(0x5555)));
    const QByteArray before = workspace.readFile("profile.db");

    const int status = workspace.run(
        {"--reuid=65534", "--regid=100", "--clear-groups", DBUPDATE_PATH}, "setpriv");

    QVERIFY(QFile::setPermissions(workspace.path("."), QFileDevice::Permissions(0x7755)));
    QCOMPARE(status, 1);
    cause.replace("FOLDER", QFileInfo(workspace.path(".")).canonicalFilePath());
    QVERIFY2(withoutTimes(workspace.errors())
                 .contains("profile.db: not upgraded; left as it was, at version 0: " + cause
                           + ", then run dbupdate again\n"),
             workspace.errors().constData());
    QCOMPARE(workspace.readFile("profile.db"), before);
}

// Root may write any file but one marked immutable: the cure is the attribute, not a permission.
void RootRunTest::immutableFileIsNamedAsTheCause()
{
    Workspace workspace;
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    const QString data = workspace.path("data.db");
    if (QProcess::execute("chattr", {"+i", data}) != 0)
        QSKIP("the file system keeps no immutable attribute");
    const QByteArray before = workspace.readFile("data.db");

    const int status = workspace.run({"--json", "update.log"});

    QCOMPARE(QProcess::execute("chattr", {"-i", data}), 0);
    QCOMPARE(status, 1);
    QVERIFY2(withoutTimes(workspace.errors())
                 .contains("data.db: not upgraded; left as it was, at version 0: it is marked "
                           "immutable; clear the immutable attribute of data.db (chattr -i), then "
                           "run dbupdate again\n"),
             workspace.errors().constData());
    QVERIFY2(workspace.output().contains(
                 "\"cause\":\"read-only\",\"causeText\":\"it is marked immutable\""),
             workspace.output().constData());
    QCOMPARE(workspace.readFile("data.db"), before);
}

// Users without accounts: the owner of a folder, another member of its group, and the group.
static const uid_t someOwner = 4242;
static const uid_t member = 4343;
static const gid_t lab = 4444;

// An attacker who owns the folder, or who is a member of the group that may write it, prepares
// it; root runs the tool there. Each row names the attack; "outside" holds root's files, which
// must stay as they were, byte for byte: a secret only root may read or write, a database of
// root's, and a log that root and the group lab may write.
void RootRunTest::attackerInTheFolderGainsNothing_data()
{
    QTest::addColumn<QString>("attack");
    QTest::addColumn<QStringList>("arguments");
    // The exit status, or the negative number of the signal that ends the run.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("touchesNothing");

    const QStringList log{"update.log"};
    const QString sharedRefusal = ", in a folder that others may write; root does not ";
    QTest::newRow("the folder's group, which its owner nobody is no member of, is not taken")
        << "group" << log << 0
        << "cannot open the log file update.log (it belongs to root, and the folder's owner "
           "nobody may not write it)"
        << false;
    QTest::newRow("an owner without an account is refused before anything is touched")
        << "no account" << log << 1
        << "dbupdate: cannot run as the owner of the working folder (user id 4242 has no entry "
           "in the user database, so its groups are unknown); nothing was touched\n"
        << true;
    QTest::newRow("a folder that its owner cannot reach by its full path is not touched")
        << "unreachable" << log << 1
        << "nobody cannot reach the working folder %1 by its full path, by which SQLite opens "
           "the databases: nobody may not pass %2. Let nobody pass %2, or move the databases; "
           "nothing was touched\n"
        << true;
    QTest::newRow("data.db hard-linked to a database of root's")
        << "hard link data.db" << log << 2
        << "dbupdate: data.db has more than one hard link" + sharedRefusal + "write it" << true;
    QTest::newRow("the log hard-linked to root's secret")
        << "hard link update.log" << log << 2
        << "dbupdate: update.log has more than one hard link" + sharedRefusal + "write it" << true;
    QTest::newRow("data.db's journal hard-linked to root's secret")
        << "hard link data.db-journal" << log << 2
        << "dbupdate: data.db-journal, a file that SQLite keeps beside the database data.db, has "
           "more than one hard link"
            + sharedRefusal + "write it"
        << true;
    QTest::newRow("a database that a member owns is upgraded as usual")
        << "member's data.db" << log << 0 << "Debug: dbupdate finished with status 0" << false;
    QTest::newRow("a folder on the log's path a member's link to a folder of root's")
        << "planted logs" << QStringList{"logs/update.log"} << 2
        << "dbupdate: logs is a symbolic link that neither root nor the folder's owner owns"
            + sharedRefusal + "follow it"
        << true;
    QTest::newRow("a folder on the log's path a member's link, told in the JSON document too")
        << "planted logs" << QStringList{"--json", "logs/update.log"} << 2
        << "\"cause\":\"planted-link\",\"causeText\":\"logs is a symbolic link" << false;
    // Whoever made a folder on the log's path may fill it: only root and the owner of the folder
    // that others may write are trusted with the links below it.
    QTest::newRow("the log a member's link to root's secret, in the member's own folder")
        << "member's logs, log link" << QStringList{"logs/update.log"} << 2
        << "dbupdate: logs/update.log is a symbolic link that neither root nor the folder's owner "
           "owns"
            + sharedRefusal + "follow it"
        << true;
    QTest::newRow("a folder on the log's path a member's link to a folder of root's, in the "
                  "member's own folder")
        << "member's logs, folder link" << QStringList{"logs/x/update.log"} << 2
        << "dbupdate: logs/x is a symbolic link that neither root nor the folder's owner owns"
            + sharedRefusal + "follow it"
        << true;
    QTest::newRow("the log a member's link to root's secret, in a folder of root's that the group "
                  "may write")
        << "shared logs, log link" << QStringList{"logs/update.log"} << 2
        << "dbupdate: logs/update.log is a symbolic link that neither root nor the folder's owner "
           "owns"
            + sharedRefusal + "follow it"
        << true;
    QTest::newRow("data.db's journal a member's link to root's secret")
        << "planted data.db-journal" << log << 2
        << "dbupdate: data.db-journal, a file that SQLite keeps beside the database data.db, is "
           "a symbolic link that neither root nor the folder's owner owns"
            + sharedRefusal + "follow it"
        << true;
    QTest::newRow("data.db's journal a member's link, told in the JSON document too")
        << "planted data.db-journal" << QStringList{"--json", "update.log"} << 2
        << "\"cause\":\"planted-link\",\"causeText\":\"data.db-journal, a file that SQLite keeps "
           "beside the database data.db, is a symbolic link"
        << false;
    QTest::newRow("data.db's journal the owner's link to root's secret is named as the cause")
        << "owner's data.db-journal" << log << 1
        << "Critical: data.db: not upgraded; left as it was: data.db-journal is a link that SQLite "
           "does not follow for a file it keeps beside the database; remove it, then run "
           "dbupdate again\n"
        << false;
    QTest::newRow("a translation that a member put in the folder is not loaded")
        << "planted translation" << QStringList{"update.log", "dbupdate_planted"} << 0
        << "Warning: translation dbupdate_planted: ./dbupdate_planted.qm is not loaded, since it "
           "belongs to 4343, neither root nor the folder's owner, in a folder that others may "
           "write\n"
        << false;
    QTest::newRow("data.db a FIFO of the owner's, in a run")
        << "fifo" << log << 1
        << "Critical: data.db: not upgraded; left as it was: it is a FIFO, not a file; put the "
           "database file in the place of data.db, or remove it so that a run creates it, then "
           "run dbupdate again\n"
        << false;
    QTest::newRow("data.db a FIFO of the owner's, in a check")
        << "fifo" << QStringList{"--check", "update.log"} << 1
        << "data.db: would not be upgraded: it is a FIFO, not a file" << false;
    QTest::newRow("data.db a FIFO of the owner's, in a status report")
        << "fifo" << QStringList{"--status", "--json"} << 1
        << "\"cause\":\"not-a-file\",\"causeText\":\"it is a FIFO, not a file\"" << false;
    // SQLite opens nothing that is no file or folder: no open waits for the FIFO's writer.
    QTest::newRow("data.db swapped for a FIFO after the run looked at it")
        << "fifo swapped in" << log << 1
        << "Critical: data.db: not upgraded; left as it was: it is a FIFO, not a file; " << false;
}

static bool writeFile(const QString &file, const QByteArray &bytes, QFileDevice::Permissions mode)
{
    QFile out(file);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size()
        && out.setPermissions(mode);
}

void RootRunTest::attackerInTheFolderGainsNothing()
{
    QFETCH(QString, attack);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, said);
    QFETCH(bool, touchesNothing);

    Workspace workspace("work");
    const QString outside = workspace.path("../outside");
    QVERIFY(QDir().mkdir(outside));
    QVERIFY(QFile::setPermissions(workspace.path(".."), QFileDevice::Permissions(0x7755)));
    QCOMPARE(workspace.loadSample("../outside/profile.db", "profile-v0.sql"), QString());
    QVERIFY(QFile::setPermissions(outside + "/profile.db", QFileDevice::Permissions(0x6600)));
    QVERIFY(writeFile(outside + "/secret", "root:$6$secret\n", QFileDevice::Permissions(0x6600)));
    QVERIFY(
        writeFile(outside + "/group.log", "a line of root's\n", QFileDevice::Permissions(0x6660)));
    QVERIFY(giveTo(outside + "/group.log", 0, lab));
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    const QString work = workspace.path(".");
    const QByteArray workName = QFile::encodeName(work);
    const auto plant = [&](const QString &name, const QString &target, uid_t linkOwner) {
        return QFile::link(target, workspace.path(name))
            && giveTo(workspace.path(name), linkOwner, lab);
    };
    const auto hardLink = [&](const QString &name, const QString &target) {
        QFile::remove(workspace.path(name));
        return link(QFile::encodeName(target).constData(),
                    QFile::encodeName(workspace.path(name)).constData())
            == 0;
    };

    // The folder's owner, or a folder of root's that the group lab may write.
    const QStringList ownersFolder{
        "group", "no account", "unreachable", "owner's data.db-journal", "fifo", "fifo swapped in"};
    const uid_t folderOwner = attack == "no account" ? someOwner : owner;
    for (const QString &file : QDir(work).entryList(QDir::Files))
        QVERIFY(giveTo(workspace.path(file), ownersFolder.contains(attack) ? folderOwner : member,
                       lab));
    if (ownersFolder.contains(attack)) {
        QVERIFY(giveTo(work, folderOwner, lab));
        QCOMPARE(chmod(workName.constData(), 02755), 0);
    } else {
        QVERIFY(giveTo(work, 0, lab));
        QCOMPARE(chmod(workName.constData(), 0775), 0);
    }
    if (attack == "group")
        QVERIFY(plant("update.log", outside + "/group.log", owner));
    if (attack == "unreachable")
        QVERIFY(QFile::setPermissions(workspace.path(".."), QFileDevice::Permissions(0x7700)));
    if (attack == "hard link data.db")
        QVERIFY(hardLink("data.db", outside + "/profile.db"));
    if (attack == "hard link update.log")
        QVERIFY(hardLink("update.log", outside + "/secret"));
    if (attack == "hard link data.db-journal")
        QVERIFY(hardLink("data.db-journal", outside + "/secret"));
    if (attack == "planted logs")
        QVERIFY(plant("logs", outside, member));
    if (attack.contains(" logs, ")) {
        const bool shared = attack.startsWith("shared");
        QVERIFY(QDir().mkdir(workspace.path("logs")));
        QVERIFY(giveTo(workspace.path("logs"), shared ? 0 : member, lab));
        QCOMPARE(chmod(QFile::encodeName(workspace.path("logs")).constData(), shared ? 0775 : 0755),
                 0);
    }
    if (attack.endsWith("log link"))
        QVERIFY(plant("logs/update.log", outside + "/secret", member));
    if (attack.endsWith("folder link"))
        QVERIFY(plant("logs/x", outside, member));
    if (attack == "planted data.db-journal")
        QVERIFY(plant("data.db-journal", outside + "/secret", member));
    if (attack == "owner's data.db-journal")
        QVERIFY(plant("data.db-journal", outside + "/secret", owner));
    if (attack == "planted translation") {
        QVERIFY(QFile::copy(TRANSLATIONS_DIR "/labels_current.qm",
                            workspace.path("dbupdate_planted.qm")));
        QVERIFY(giveTo(workspace.path("dbupdate_planted.qm"), member, lab));
    }
    if (attack.startsWith("fifo")) {
        QVERIFY(QFile::remove(workspace.path("data.db")));
        if (attack == "fifo")
            QCOMPARE(mkfifo(QFile::encodeName(workspace.path("data.db")).constData(), 0600), 0);
        else
            QCOMPARE(mkfifo(QFile::encodeName(workspace.path("fifo")).constData(), 0600), 0);
        QVERIFY(giveTo(workspace.path(attack == "fifo" ? "data.db" : "fifo"), owner, lab));
    }
    const QMap<QString, QString> outsideBefore = snapshot(outside);
    const QMap<QString, QString> workBefore = snapshot(work);

    QProcess process;
    process.setWorkingDirectory(work);
    const QString paused = workspace.path("paused");
    if (attack == "fifo swapped in") {
        // The early checks of data.db open it more than once: the later opens wait, and meanwhile
        // the FIFO takes the file's place.
        QCOMPARE(workspace.loadSample("data.db", "data-v0.sql"), QString());
        QVERIFY(giveTo(workspace.path("data.db"), owner, lab));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LD_PRELOAD", OPENPAUSE_PATH);
        environment.insert("DBUPDATE_PAUSE_FILE",
                           QFileInfo(workspace.path("data.db")).canonicalFilePath());
        environment.insert("DBUPDATE_PAUSE_FLAG", paused);
        process.setProcessEnvironment(environment);
    }
    process.start(DBUPDATE_PATH, arguments);
    QVERIFY(process.waitForStarted());
    if (attack == "fifo swapped in") {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(paused), 10000);
        QCOMPARE(rename(QFile::encodeName(workspace.path("fifo")).constData(),
                        QFile::encodeName(workspace.path("data.db")).constData()),
                 0);
        QVERIFY(QFile::remove(paused));
    }
    // A run that hangs on a FIFO gets a stop, and ends by it at once; one that does not hang ends
    // by itself. The bound leaves room for a loaded machine's slow syncs.
    const bool ended = process.waitForFinished(status < 0 ? 0 : 20000);
    QElapsedTimer stop;
    stop.start();
    if (!ended) {
        kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(10000));
        QVERIFY2(stop.elapsed() < 4000, qPrintable(QString::number(stop.elapsed())));
    }
    QFile::setPermissions(workspace.path(".."), QFileDevice::Permissions(0x7755));

    QCOMPARE(snapshot(outside), outsideBefore);
    if (status < 0) {
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(process.exitCode(), -status);
    } else {
        QVERIFY(ended);
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), status);
    }
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    const QString told = withoutTimes(workspace.log()) + errors
        + QString::fromLocal8Bit(process.readAllStandardOutput());
    if (attack == "unreachable")
        said = "dbupdate: "
            + said.arg(QFileInfo(work).canonicalFilePath(),
                       QFileInfo(workspace.path("..")).canonicalFilePath());
    QVERIFY2(told.contains(said), qPrintable(told));
    if (touchesNothing) {
        QVERIFY2(errors.startsWith(said) && errors.count('\n') == 1, qPrintable(errors));
        QCOMPARE(snapshot(work), workBefore);
    }
}

// Under a umask that leaves the owner no write permission, the database the run creates cannot
// be opened for writing: the run fails, and leaves no empty file in the database's place.
void RootRunTest::databaseCreatedButNotOpenedIsRemoved()
{
    Workspace workspace("work");
    QVERIFY(QFile::setPermissions(workspace.path(".."), QFileDevice::Permissions(0x7755)));
    QVERIFY(giveTo(workspace.path("."), owner, ownerGroup));

    const int status
        = workspace.run({"-c", "umask 0277; exec \"$0\" update.log", DBUPDATE_PATH}, "sh");

    QCOMPARE(status, 1);
    QVERIFY2(workspace.log().contains("Warning: profile.db did not exist and was created\n"),
             workspace.log().constData());
    QVERIFY(!workspace.exists("profile.db"));
    QVERIFY(!workspace.exists("data.db"));
}

// In a container, the analyser software may be the first process of its namespace: pid 1 is a
// process like any other. The sqlite3 shell holds data.db's write lock there as pid 1, and runs
// dbupdate from within.
void RootRunTest::lockHolderThatIsTheFirstProcessOfItsNamespaceIsNamed()
{
    Workspace workspace;
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    QCOMPARE(workspace.run({"-pf", "--mount-proc", "sqlite3", "data.db", "begin immediate",
                            ".system " DBUPDATE_PATH " --json update.log"},
                           "unshare"),
             0);
    const QString said = "the program sqlite3 (pid 1) holds data.db (it stayed locked for 5 s)";
    QVERIFY2(workspace.log().contains(": " + said.toUtf8()
                                      + "; close the program that holds data.db, then run dbupdate "
                                        "again\n"),
             workspace.log().constData());
    const QJsonObject data = QJsonDocument::fromJson(workspace.output())
                                 .object()
                                 .value("databases")
                                 .toArray()
                                 .at(1)
                                 .toObject();
    QCOMPARE(data.value("causeText").toString(), said);
    QCOMPARE(data.value("lockHolder").toObject(), QJsonObject({{"pid", 1}, {"name", "sqlite3"}}));
}

QTEST_GUILESS_MAIN(RootRunTest)
#include "tst_rootrun.moc"
