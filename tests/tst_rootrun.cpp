#include "testsupport.h"

#include <QCryptographicHash>
#include <QProcess>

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
        QFile file(info.filePath());
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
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
    void readOnlyFolderIsNamedAsTheCause();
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
        << "profile.db: not upgraded; left as it was, at version 0: " + mayNotWrite;
    QTest::newRow("data.db a link to a database the owner may not write")
        << "data.db->../outside/profile.db" << log << 1
        << "data.db: not upgraded; left as it was, at version 0: " + mayNotWrite;
    QTest::newRow("qc.db a link to a secret")
        << "qc.db->../outside/secret" << log << 0 << "qc.db: cannot be opened";
    QTest::newRow("the log a link to a text file the owner may not write")
        << "update.log->../outside/text" << log << 0
        << "cannot open the log file update.log (" + mayNotWrite + ")";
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
    for (const QFileInfo &info :
         QDir(workspace.path(".")).entryInfoList(QDir::Files | QDir::System)) {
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
    QTest::addColumn<bool>("othersMayWrite");
    QTest::addColumn<bool>("dangling");
    QTest::addColumn<int>("status");

    const QString shared = "../shared/update.log";
    QTest::newRow("profile.db, a link of another user's")
        << "profile.db" << owner << true << false << 2;
    QTest::newRow("qc.db, a link of another user's") << "qc.db" << owner << true << false << 2;
    QTest::newRow("the log, a link of another user's")
        << "update.log" << owner << true << false << 2;
    QTest::newRow("profile.db, a link of root's") << "profile.db" << uid_t(0) << true << false << 0;
    QTest::newRow("profile.db, a link of another user's in a folder only root may write")
        << "profile.db" << owner << false << false << 0;
    // SQLite would create the file that the link names.
    QTest::newRow("qc.db, a link of root's to a file that does not exist")
        << "qc.db" << uid_t(0) << true << true << 0;
    QTest::newRow("the log in a shared folder, a link of root's")
        << shared << uid_t(0) << true << false << 0;
    QTest::newRow("the log in a shared folder, a link of the folder owner's")
        << shared << owner << true << false << 0;
    QTest::newRow("the log in a shared folder, a link of a third user's")
        << shared << uid_t(1234) << true << false << 2;
}

void RootRunTest::plantedLinkIsRefused()
{
    QFETCH(QString, name);
    QFETCH(uid_t, linkOwner);
    QFETCH(bool, othersMayWrite);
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
    QVERIFY(QFile::setPermissions(workspace.path("."),
                                  QFileDevice::Permissions(othersMayWrite ? 0x7777 : 0x7755)));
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

// The files may be written, their folder not: the cause names the folder, not the file.
void RootRunTest::readOnlyFolderIsNamedAsTheCause()
{
    Workspace workspace("work");
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    for (const QString &file : QDir(workspace.path(".")).entryList(QDir::Files))
        QVERIFY(QFile::setPermissions(workspace.path(file), QFileDevice::Permissions(0x6666)));
    QVERIFY(QFile::setPermissions(workspace.path(".."), QFileDevice::Permissions(0x7755)));
    QVERIFY(QFile::setPermissions(workspace.path("."), QFileDevice::Permissions(0x5555)));
    const QByteArray before = workspace.readFile("profile.db");

    const int status = workspace.run(
        {"--reuid=65534", "--regid=100", "--clear-groups", DBUPDATE_PATH}, "setpriv");

    QVERIFY(QFile::setPermissions(workspace.path("."), QFileDevice::Permissions(0x7755)));
    QCOMPARE(status, 1);
    QVERIFY2(withoutTimes(workspace.errors())
                 .contains(QString("profile.db: not upgraded; left as it was, at version 0: its "
                                   "folder cannot be written, and SQLite keeps the database's "
                                   "journal there; let nobody write the folder %1 (it belongs to "
                                   "root), then run dbupdate again\n")
                               .arg(QFileInfo(workspace.path(".")).canonicalFilePath())),
             workspace.errors().constData());
    QCOMPARE(workspace.readFile("profile.db"), before);
}

QTEST_GUILESS_MAIN(RootRunTest)
#include "tst_rootrun.moc"
