#include "testslice.h"
#include "testsupport.h"

#include <QRandomGenerator>

#include <functional>

// One change that dbupdate made to a file of its folder, as the recorder wrote it down.
struct Change
{
    char kind;
    QString name;
    quint64 offset;
    QByteArray data;
};

static QVector<Change> readChanges(const QByteArray &record)
{
    QVector<Change> changes;
    int at = 0;
    const auto take = [&](int size) {
        const QByteArray bytes = record.mid(at, size);
        at += size;
        return bytes;
    };
    while (at < record.size()) {
        Change change;
        change.kind = take(1).at(0);
        quint32 nameLength;
        memcpy(&nameLength, take(4).constData(), 4);
        change.name = QString::fromUtf8(take(int(nameLength)));
        memcpy(&change.offset, take(8).constData(), 8);
        quint64 length;
        memcpy(&length, take(8).constData(), 8);
        if (change.kind == 'w')
            change.data = take(int(length));
        changes << change;
    }
    return changes;
}

// The files of a folder as a disk holds them, and which changes a power cut may still take back:
// the writes to a file since its last sync, and the files created or removed since the folder's
// last sync. Each such change may be lost on its own.
class Disk
{
public:
    explicit Disk(const QMap<QString, QByteArray> &files)
    {
        for (auto file = files.begin(); file != files.end(); ++file) {
            m_names[file.key()] = int(m_files.size());
            m_files.push_back({file.value(), file.value(), {}});
        }
        m_syncedNames = m_names;
    }

    void apply(const Change &change)
    {
        switch (change.kind) {
        case 'c':
            m_names[change.name] = int(m_files.size());
            m_files.push_back({});
            m_pendingNames.push_back({true, change.name, m_names[change.name], m_count++});
            break;
        case 'u':
            m_pendingNames.push_back({false, change.name, m_names.take(change.name), m_count++});
            break;
        case 'w':
        case 't': {
            File &file = m_files[m_names.value(change.name)];
            const Write write{change.kind == 't', change.offset, change.data, m_count++};
            file.pending.push_back(write);
            applyWrite(&file.current, write);
            break;
        }
        case 's': {
            File &file = m_files[m_names.value(change.name)];
            file.synced = file.current;
            file.pending.clear();
            break;
        }
        case 'd':
            m_syncedNames = m_names;
            m_pendingNames.clear();
            break;
        }
    }

    // The files that a cut now leaves, where keepName and keepWrite tell of each change that may
    // still be lost, by its number, whether it reached the disk.
    QMap<QString, QByteArray> afterCut(const std::function<bool(int)> &keepName,
                                       const std::function<bool(int)> &keepWrite) const
    {
        QMap<QString, int> names = m_syncedNames;
        for (const NameChange &change : m_pendingNames) {
            if (!keepName(change.number))
                continue;
            if (change.created)
                names[change.name] = change.file;
            else if (names.value(change.name, -1) == change.file)
                names.remove(change.name);
        }
        QMap<QString, QByteArray> files;
        for (auto name = names.begin(); name != names.end(); ++name) {
            const File &file = m_files[name.value()];
            QByteArray bytes = file.synced;
            for (const Write &write : file.pending) {
                if (keepWrite(write.number))
                    applyWrite(&bytes, write);
            }
            files[name.key()] = bytes;
        }
        return files;
    }

private:
    struct Write
    {
        bool truncate;
        quint64 offset;
        QByteArray data;
        int number;
    };
    struct File
    {
        QByteArray synced;
        QByteArray current;
        QVector<Write> pending;
    };
    struct NameChange
    {
        bool created;
        QString name;
        int file;
        int number;
    };

    static void applyWrite(QByteArray *bytes, const Write &write)
    {
        if (write.truncate) {
            bytes->resize(int(write.offset));
            return;
        }
        const int end = int(write.offset) + write.data.size();
        if (bytes->size() < end)
            bytes->append(QByteArray(end - bytes->size(), '\0'));
        bytes->replace(int(write.offset), write.data.size(), write.data);
    }

    std::vector<File> m_files;
    QMap<QString, int> m_names;
    QMap<QString, int> m_syncedNames;
    QVector<NameChange> m_pendingNames;
    int m_count = 0;
};

static const QStringList databases = {"profile.db", "data.db", "qc.db"};

// Each database as SQLite reads it once a cut has left the files: a journal left behind is played
// back on opening.
static QMap<QString, QStringList> databasesIn(const QMap<QString, QByteArray> &files)
{
    QTemporaryDir folder;
    for (auto file = files.begin(); file != files.end(); ++file) {
        QFile out(folder.filePath(file.key()));
        if (out.open(QIODevice::WriteOnly))
            out.write(file.value());
    }
    QMap<QString, QStringList> dumps;
    for (const QString &database : databases) {
        dumps[database] = files.contains(database) ? databaseDump(folder.filePath(database))
                                                   : QStringList{"absent"};
    }
    return dumps;
}

static void checkEveryCut();

class PowerCutTest : public QObject
{
    Q_OBJECT

private slots:
    void everyCutOfAChangeInPlaceLeavesEachDatabaseBeforeOrAfter_data();
    void everyCutOfAChangeInPlaceLeavesEachDatabaseBeforeOrAfter();
    void everyCutOfARebuildOrARerunLeavesEachDatabaseBeforeOrAfter_data();
    void everyCutOfARebuildOrARerunLeavesEachDatabaseBeforeOrAfter();
};

static void addColumns()
{
    QTest::addColumn<QString>("situation");
    // How the run gives user its new definition, as its log tells; empty where it does not.
    QTest::addColumn<QString>("way");
}

void PowerCutTest::everyCutOfAChangeInPlaceLeavesEachDatabaseBeforeOrAfter_data()
{
    addColumns();
    QTest::newRow("samples at version 0, the tables changed in place") << "version 0"
                                                                       << "changed in place";
    QTest::newRow("qc.db created by the run") << "no qc.db"
                                              << "changed in place";
}

void PowerCutTest::everyCutOfAChangeInPlaceLeavesEachDatabaseBeforeOrAfter()
{
    checkEveryCut();
}

void PowerCutTest::everyCutOfARebuildOrARerunLeavesEachDatabaseBeforeOrAfter_data()
{
    addColumns();
    QTest::newRow("samples at version 0, the tables rebuilt") << "version 0"
                                                              << "rebuilt";
    QTest::newRow("a rerun that puts back a setting, the log appended to") << "rerun" << QString();
}

void PowerCutTest::everyCutOfARebuildOrARerunLeavesEachDatabaseBeforeOrAfter()
{
    checkEveryCut();
}

// A cut after each change, with the changes since the last syncs lost or kept: all of them, none,
// the folder's but not the files' or the other way round, and two random choices. Once the run
// has exited with status 0, every cut leaves all three upgraded and the log complete.
static void checkEveryCut()
{
    QFETCH(QString, situation);
    QFETCH(QString, way);

    Workspace workspace("work");
    QCOMPARE(workspace.loadVersion0Samples(), QString());
    if (situation == "no qc.db")
        QVERIFY(QFile::remove(workspace.path("qc.db")));
    if (situation == "rerun") {
        QCOMPARE(workspace.run(), 0);
        SQL_EXEC(workspace.path("profile.db"),
                 {"delete from profile where name = 'schedule/sample'"});
    }
    const QMap<QString, QByteArray> filesBefore = folderContents(workspace.path("."));
    const QMap<QString, QStringList> before = databasesIn(filesBefore);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", POWERCUTRECORD_PATH);
    environment.insert("DBUPDATE_RECORD", workspace.path("../record"));
    environment.insert("DBUPDATE_REBUILD_TABLES", way == "rebuilt" ? "1" : "0");
    workspace.setEnvironment(environment);

    QCOMPARE(workspace.run(), 0);
    if (!way.isEmpty())
        QVERIFY2(workspace.log().contains("profile.db: table user " + way.toUtf8()),
                 workspace.log().constData());
    const QMap<QString, QStringList> after = databasesIn(folderContents(workspace.path(".")));
    const QByteArray finalLog = workspace.log();
    const QVector<Change> changes = readChanges(workspace.readFile("../record"));
    QVERIFY(changes.size() > 10);

    const TestSlice slice;
    QVERIFY(slice.isValid());
    Disk disk(filesBefore);
    for (int cut = 0; cut <= changes.size(); ++cut) {
        if (cut > 0)
            disk.apply(changes[cut - 1]);
        if (!slice.holds(cut))
            continue;
        for (int choice = 0; choice < 6; ++choice) {
            QRandomGenerator random(quint32(cut * 6 + choice));
            std::vector<bool> drawn;
            const auto drawnFor = [&](int number) {
                while (int(drawn.size()) <= number)
                    drawn.push_back(random.bounded(2) == 1);
                return bool(drawn[size_t(number)]);
            };
            // Names and writes: both lost, both kept, one kept, or drawn at random.
            const auto keepName
                = [&](int number) { return choice < 4 ? (choice & 1) != 0 : drawnFor(number); };
            const auto keepWrite
                = [&](int number) { return choice < 4 ? (choice & 2) != 0 : drawnFor(number); };
            const QMap<QString, QByteArray> files = disk.afterCut(keepName, keepWrite);
            const QMap<QString, QStringList> found = databasesIn(files);
            const QString where = QString("a cut after change %1 of %2 (%3 %4), choice %5")
                                      .arg(cut)
                                      .arg(changes.size())
                                      .arg(cut > 0 ? QChar(changes[cut - 1].kind) : QChar('-'))
                                      .arg(cut > 0 ? changes[cut - 1].name : QString())
                                      .arg(choice);
            for (const QString &database : databases) {
                const QStringList &dump = found[database];
                if (cut == changes.size())
                    QVERIFY2(dump == after[database],
                             qPrintable(where + ": " + database + " is not upgraded"));
                else
                    QVERIFY2(
                        dump == before[database] || dump == after[database],
                        qPrintable(where + ": " + database + " is neither as before nor after"));
            }
            if (cut == changes.size())
                QVERIFY2(files.value("update.log") == finalLog,
                         qPrintable(where + ": the log lost its last entries"));
        }
    }
}

QTEST_GUILESS_MAIN(PowerCutTest)
#include "tst_powercut.moc"
