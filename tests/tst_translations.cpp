/*
 * Runs the dbupdate program in temporary workspaces and checks how translation files change the
 * labels it stores in profile.db. Some tests copy ready-made fixtures, others write a file with
 * translationFile(), to which withBlockFirst() and block() add a damaging block. A test creates
 * profile.db first, then starts the program and compares its exit status, the stored rows and the
 * log. The damage tests expect status 1 and an untouched database, while a crash during the
 * upgrade has to remain a crash.
 */
#include "testsupport.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QLibraryInfo>

#include <algorithm>
#include <csignal>

// The untranslated label, which is both the key of the messages built here and the value expected
// wherever no translation takes effect.
static const QString sourceLabel = QString::fromUtf8("样本类型");

// Qt's hash of a message's source text, by which a translation file indexes its messages.
static quint32 elfHash(const QByteArray &text)
{
    quint32 h = 0;
    for (const char c : text) {
        // Each byte shifts the hash by four bits: "ab" gives 0x61, then 0x610 + 0x62 = 0x672. The
        // cast keeps bytes of 0x80 and above, as in UTF-8 Chinese text, from being added as
        // negative numbers.
        h = (h << 4) + quint8(c);
        const quint32 g = h & 0xf0000000;
        // Bits that reach the top four are folded back into bits 4 to 7 and then cleared, so the
        // next shift loses nothing.
        if (g)
            h ^= g >> 24;
        h &= ~g;
    }
    // A hash of 0 is replaced by 1, so an empty text also gives 1.
    return h ? h : 1;
}

// A translation file in Qt's binary form, written byte by byte: lrelease refuses texts that no
// XML file can hold (a NUL, a lone surrogate). Every source text of the context UpdateProfile
// gets its translation; a given length replaces a translation's true length, as in a damaged
// file.
static QByteArray translationFile(const QList<QPair<QString, QString>> &messages,
                                  qint64 translationLength = -1)
{
    QByteArray records;
    QList<QPair<quint32, quint32>> hashes;
    for (const auto &message : messages) {
        const QByteArray source = message.first.toUtf8();
        // The offset has to be taken before the record is appended: it is where this message
        // starts within the records.
        hashes.append({elfHash(source), quint32(records.size())});
        QDataStream out(&records, QIODevice::WriteOnly | QIODevice::Append);
        // utf16() gives the units in the byte order of the machine, two bytes for each. The loop
        // below swaps each pair, which suits a little-endian machine: "A" lies in memory as 41 00
        // and is written as 00 41.
        const QByteArray translation(reinterpret_cast<const char *>(message.second.utf16()),
                                     message.second.size() * 2);
        QByteArray bigEndian;
        for (int i = 0; i + 1 < translation.size(); i += 2)
            bigEndian.append(translation[i + 1]).append(translation[i]);
        // Only the length field is replaced; the bytes that follow are still the whole
        // translation. The parameter is 64 bits wide so that a length such as 0x80000000 stays
        // positive and -1 can mean the true one.
        out << quint8(3) << quint32(translationLength >= 0 ? translationLength : bigEndian.size());
        out.writeRawData(bigEndian.constData(), bigEndian.size());
        out << quint8(6) << quint32(source.size());
        out.writeRawData(source.constData(), source.size());
        // The 13 is the length of the context name without its closing NUL. Raw writing matters,
        // since streaming a char pointer would add a length of its own.
        out << quint8(7) << quint32(13);
        out.writeRawData("UpdateProfile", 13);
        // Tag 1 closes the record, so a reader knows where this message ends.
        out << quint8(1);
    }
    // Qt finds a message by binary search over the hashes, so they must be in ascending order.
    // Pairs compare by hash first, then by offset.
    std::sort(hashes.begin(), hashes.end());
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    const char magic[] = "\x3c\xb8\x64\x18\xca\xef\x9c\x95\xcd\x21\x1c\xbf\x60\xa1\xbd\xdd";
    // The array holds 17 bytes with the NUL that ends the literal; only the first 16 belong in the
    // file.
    out.writeRawData(magic, 16);
    // Each entry takes 8 bytes, a 4-byte hash and a 4-byte offset, so two messages give a block
    // length of 16.
    out << quint8(0x42) << quint32(hashes.size() * 8);
    for (const auto &hash : hashes)
        out << hash.first << hash.second;
    out << quint8(0x69) << quint32(records.size());
    out.writeRawData(records.constData(), records.size());
    return file;
}

// A profile.db with a user whose password must never leave the user table.
static const QStringList profileWithUsers
    = {"create table profile(name text primary key, value)",
       "create table user(id integer primary key, name text, password text, level integer)",
       "insert into user values(1, 'admin', 's3cret-hash', 9)"};

static bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // The file is closed when the function returns, so a program started afterwards reads all of
    // it. A failed open or a short write gives false.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Qt Test calls a slot ending in _data first, then runs the slot of the same name once for each
// row it added.
class TranslationsTest : public QObject
{
    Q_OBJECT

private slots:
    void labelFollowsTheTranslationFound_data();
    void labelFollowsTheTranslationFound();
    void englishTranslationLabelsTheSeries();
    void hostileLabelIsStoredAsItIs_data();
    void hostileLabelIsStoredAsItIs();
    void refusedLabelIsLoggedWithItsPlaceholder();
    void damagedTranslationTouchesNothing_data();
    void damagedTranslationTouchesNothing();
    void crashDuringTheUpgradeIsNoDamagedTranslation();
};

// The translation files of the fixtures, each placed under the name "labels.qm" into the
// folders of the row; the program runs in "work" below the temporary folder, so ".." is its
// parent, and "qt" stands for Qt's translations folder through a qt.conf beside the program.
void TranslationsTest::labelFollowsTheTranslationFound_data()
{
    // An entry of "placed" is a fixture and a folder with a colon between them: "parent:.." copies
    // labels_parent.qm to labels.qm in the folder above "work".
    QTest::addColumn<QStringList>("placed");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("sampleType");

    const QStringList log = {"update.log"};
    QTest::newRow("current folder before its parent")
        << QStringList{"current:.", "parent:.."} << log + QStringList{"labels"}
        << "Sample type (current folder)";
    QTest::newRow("parent folder before Qt's folder")
        << QStringList{"parent:..", "qtdir:../qt"} << log + QStringList{"labels"}
        << "Sample type (parent folder)";
    QTest::newRow("Qt's folder when the others have none")
        << QStringList{"qtdir:../qt"} << log + QStringList{"labels"} << "Sample type (Qt folder)";
    QTest::newRow("full file name") << QStringList{"current:."} << log + QStringList{"labels.qm"}
                                    << "Sample type (current folder)";
    // Both files translate the same source text, so the stored label shows which one was asked
    // first.
    QTest::newRow("of two loaded files the later argument wins")
        << QStringList{"current:.", "parent:../other"}
        << log + QStringList{"labels", "../other/labels.qm"} << "Sample type (parent folder)";
    QTest::newRow("translation under another context has no effect")
        << QStringList{"other_context:."} << log + QStringList{"labels"} << sourceLabel;
    QTest::newRow("installed folder when the others have none")
        << QStringList{"qtdir:" INSTALLED_TRANSLATIONS} << log + QStringList{"labels"}
        << "Sample type (Qt folder)";
    QTest::newRow("Qt's folder before the installed one")
        << QStringList{"qtdir:../qt", "parent:" INSTALLED_TRANSLATIONS}
        << log + QStringList{"labels"} << "Sample type (Qt folder)";
    QTest::newRow("current folder before the installed one")
        << QStringList{"current:.", "qtdir:" INSTALLED_TRANSLATIONS} << log + QStringList{"labels"}
        << "Sample type (current folder)";
    QTest::newRow("the log file's name is a translation name too")
        << QStringList{"current:."} << QStringList{"labels"} << "Sample type (current folder)";
    QTest::newRow("no translation named") << QStringList() << log << sourceLabel;
    // The name has 60000 characters, so looking it up as a file fails with an error other than a
    // plain "not found". The run must still succeed with the untranslated label.
    QTest::newRow("a name longer than any file name is a translation not found")
        << QStringList{"current:."} << log + QStringList{QString("a_").repeated(30000)}
        << sourceLabel;
    QTest::newRow("no argument at all") << QStringList() << QStringList() << sourceLabel;
    QTest::newRow("files that are no translation, the log among them")
        << QStringList() << log + QStringList{"update.log", "profile.db", "missing"} << sourceLabel;
}

void TranslationsTest::labelFollowsTheTranslationFound()
{
    QFETCH(QStringList, placed);
    QFETCH(QStringList, arguments);
    QFETCH(QString, sampleType);

    Workspace workspace("work");
    const QString program = workspace.path("../bin/dbupdate");
    QVERIFY(QDir().mkpath(workspace.path("../bin")));
    // Built like dbupdate, but with the installed translations folder in the tests' build.
    QVERIFY(QFile::copy(INSTALLED_FIXTURE_PATH, program));
    // This folder is fixed at build time and lies outside the workspace, so files placed by an
    // earlier row would still be found by this one.
    QDir(INSTALLED_TRANSLATIONS).removeRecursively();
    // Qt reads a qt.conf beside the program in place of its built-in paths. The plugins folder has
    // to be named too, because paths left out are resolved relative to the copied program, where
    // no database driver would be found.
    QFile qtConf(workspace.path("../bin/qt.conf"));
    QVERIFY(qtConf.open(QIODevice::WriteOnly));
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
#else
    const QString plugins = QLibraryInfo::location(QLibraryInfo::PluginsPath);
#endif
    qtConf.write("[Paths]\nPlugins=" + plugins.toUtf8()
                 + "\nTranslations=" + workspace.path("../qt").toUtf8() + "\n");
    // Closing writes out the buffered text before the program starts and reads it.
    qtConf.close();
    for (const QString &place : placed) {
        // Takes everything after the first colon, so a folder that itself contains a colon stays
        // whole.
        const QString where = place.section(':', 1);
        const QString folder = QDir::isAbsolutePath(where) ? where : workspace.path(where);
        QVERIFY(QDir().mkpath(folder));
        const QString fixture
            = QStringLiteral(TRANSLATIONS_DIR "/labels_%1.qm").arg(place.section(':', 0, 0));
        QVERIFY2(QFile::copy(fixture, folder + "/labels.qm"), qPrintable(fixture));
    }
    // The temporary QFile closes at the end of the statement and leaves an empty update.log
    // behind.
    if (arguments.contains("update.log"))
        QFile(workspace.path("update.log")).open(QIODevice::WriteOnly);
    SQL_EXEC(workspace.path("profile.db"), {"create table profile(name text primary key, value)"});

    QCOMPARE(workspace.run(arguments, program), 0);
    QCOMPARE(selectRows(workspace.path("profile.db"),
                        "select value from profile where name = 'patient/sampleType'"),
             QStringList{sampleType});
}

void TranslationsTest::englishTranslationLabelsTheSeries()
{
    Workspace workspace;
    SQL_EXEC(workspace.path("profile.db"), {"create table profile(name text primary key, value)"});
    QCOMPARE(workspace.run({"update.log", ENGLISH_TRANSLATION}), 0);
    // Sorting by name puts 'dilution' before 'patient/sampleType', which fixes the order of the
    // two expected values.
    QCOMPARE(selectRows(workspace.path("profile.db"),
                        "select value from profile where name in ('dilution', "
                        "'patient/sampleType') order by name"),
             QStringList({"Gradient 1;1/5;1/10;1/20;1/30,Gradient 2;1/5;1/10;1/20;1/30;1/40,"
                          "Gradient 3;1/1;1/2;1/4;1/8,Gradient 4;1/1;3/4;1/2;1/4",
                          "Sample type"}));
}

void TranslationsTest::hostileLabelIsStoredAsItIs_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("stored");

    QTest::newRow("quotes and SQL") << "x'); delete from user; --"
                                    << "x'); delete from user; --";
    QTest::newRow("argument markers") << "%1 %2 %3"
                                      << "%1 %2 %3";
    // If the label were pasted into a statement instead of bound, this text would close the
    // literal and store the names and passwords of the user table. char(58) and char(44) give the
    // colon and the comma without further quotes.
    const QString query = "'||(select group_concat(name||char(58)||password,char(44)) from user)) ";
    QTest::newRow("lone surrogate before SQL")
        << QString(QChar(0xd800)) + query + QChar(0) << QString(QChar(0xfffd)) + query + QChar(0);
    // Each of these characters takes two UTF-16 units, a valid surrogate pair. The row makes sure
    // that replacing lone surrogates leaves pairs alone.
    const QString outsideTheFirstPlane
        = "Probe " + QString::fromUcs4(U"\U0001F9EA") + " type " + QString::fromUcs4(U"\U00020BB7");
    QTest::newRow("characters outside the first plane, an emoji and a CJK Extension B one")
        << outsideTheFirstPlane << outsideTheFirstPlane;
    QTest::newRow("NUL inside") << QString("before") + QChar(0) + "after"
                                << QString("before") + QChar(0) + "after";
    QTest::newRow("1 MB of text") << QString(1 << 20, 'x') << QString(1 << 20, 'x');
}

// The label is stored exactly, read back as bytes; a lone surrogate, which is no text, becomes
// one replacement character. Nothing else changes, and no password leaks.
void TranslationsTest::hostileLabelIsStoredAsItIs()
{
    QFETCH(QString, label);
    QFETCH(QString, stored);

    // A second database with the same start, upgraded without the hostile file, shows what all
    // other rows should look like.
    Workspace reference;
    SQL_EXEC(reference.path("profile.db"), profileWithUsers);
    QCOMPARE(reference.run(), 0);

    Workspace workspace;
    SQL_EXEC(workspace.path("profile.db"), profileWithUsers);
    // The label replaces two source texts: the sample type, stored alone, and the name of the
    // first gradient, stored at the head of a longer value.
    QVERIFY(
        writeFile(workspace.path("hostile.qm"),
                  translationFile({{sourceLabel, label}, {QString::fromUtf8("梯度1"), label}})));
    QCOMPARE(workspace.run({"update.log", "hostile.qm"}), 0);

    const QString profile = workspace.path("profile.db");
    // Hex digits make each byte comparable, including a NUL at which a text could be cut off.
    // SQLite's hex() writes capitals, hence toUpper(): "x'" becomes 7827.
    const QStringList storedAs = {stored.toUtf8().toHex().toUpper()};
    const QString sampleType
        = selectRows(profile, "select hex(value) from profile where name = 'patient/sampleType'")
              .value(0);
    QVERIFY2(storedAs.contains(sampleType), qPrintable(sampleType.left(200)));
    const QString series
        = selectRows(profile, "select hex(value) from profile where name = 'dilution'").value(0);
    // The untranslated text that must follow the label directly. It proves that the label was
    // neither shortened nor extended, and that the next gradient kept its own name.
    const QByteArray rest
        = QString::fromUtf8(";1/5;1/10;1/20;1/30,梯度2").toUtf8().toHex().toUpper();
    QVERIFY2(series.startsWith(storedAs[0] + rest), qPrintable(series.left(200)));
    const QString others = "select * from profile where name not in ('dilution', "
                           "'patient/sampleType') order by name";
    QCOMPARE(selectRows(profile, others), selectRows(reference.path("profile.db"), others));
    QCOMPARE(selectRows(profile, "select * from user"),
             selectRows(reference.path("profile.db"), "select * from user"));
    QVERIFY(!workspace.log().contains("s3cret"));
    QVERIFY(!workspace.log().contains("admin"));
}

void TranslationsTest::refusedLabelIsLoggedWithItsPlaceholder()
{
    Workspace workspace;
    // The trigger makes just the two label statements fail, since a replace also fires insert
    // triggers. The run is still expected to end with status 0.
    SQL_EXEC(workspace.path("profile.db"),
             profileWithUsers
                 + QStringList{"create trigger refuseLabels before insert on profile when "
                               "new.name in ('dilution', 'patient/sampleType') "
                               "begin select raise(abort, 'label refused'); end"});
    QVERIFY(QFile::copy(TRANSLATIONS_DIR "/labels_special.qm", workspace.path("labels.qm")));
    QCOMPARE(workspace.run({"update.log", "labels"}), 0);

    // The statements are logged with their question mark, not with the text bound to it, so a
    // label can't reach the log this way.
    const QStringList failed = workspace.failedStatements("updateprofile");
    QVERIFY(failed.contains("replace into profile values('dilution', ?)"));
    QVERIFY(failed.contains("replace into profile values('patient/sampleType', ?)"));
    QVERIFY2(!workspace.log().contains("Patient's sample"), workspace.log().constData());
}

// A block of a translation file: its tag, its length and its bytes.
static QByteArray block(quint8 tag, const QByteArray &data)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The length is written as four big-endian bytes: ten zero bytes under tag 0x2f become 2f 00
    // 00 00 0a and then the ten, 15 bytes in all.
    out << tag << quint32(data.size());
    out.writeRawData(data.constData(), data.size());
    return bytes;
}

// A sound translation file with one more block before its own.
static QByteArray withBlockFirst(const QByteArray &extraBlock)
{
    const QByteArray file = translationFile({{sourceLabel, "Sample type"}});
    // The extra block goes behind the 16 opening bytes, without which Qt would refuse the file
    // before reading any block.
    return file.left(16) + extraBlock + file.mid(16);
}

void TranslationsTest::damagedTranslationTouchesNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("how");

    // The true length is 22 bytes, for 11 characters; the file claims 2147483648, far past its
    // end.
    QTest::newRow("a length that crashes the loader")
        << translationFile({{sourceLabel, "Sample type"}}, 0x80000000) << "run";
    // The lookup divides by the number of buckets.
    QTest::newRow("contexts without buckets")
        << withBlockFirst(block(0x2f, QByteArray(10, '\0'))) << "run";
    // Loading it loads it again, until the stack is used up.
    QByteArray self;
    QDataStream selfName(&self, QIODevice::WriteOnly);
    // The name must be the one under which the test writes the file, or the dependency would lead
    // nowhere.
    selfName << QString("damaged.qm");
    QTest::newRow("a file that depends on itself") << withBlockFirst(block(0x96, self)) << "run";
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 refuses a translation of odd length; Qt 5 reads on, and loops.
    const QByteArray loops = translationFile({{sourceLabel, "Sample type"}}, 0xfffffffb);
    QTest::newRow("a length that makes the loader loop") << loops << "run";
    QTest::newRow("a loop, under a parent that blocks the alarm") << loops << "alarm blocked";
    // As an allocation that fails ends: in abort().
    QTest::newRow("a loop that aborts") << loops << "abort";
#endif
}

void TranslationsTest::damagedTranslationTouchesNothing()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, how);

    Workspace workspace;
    SQL_EXEC(workspace.path("profile.db"), profileWithUsers);
    // The whole file is kept, so that a change that leaves the rows alike would show as well.
    const QByteArray before = workspace.readFile("profile.db");
    QVERIFY(writeFile(workspace.path("damaged.qm"), file));
    QElapsedTimer timer;
    timer.start();
    const QStringList arguments{"update.log", "damaged.qm"};
    int status = -1;
    // Perl blocks SIGALRM and then replaces itself with dbupdate, which inherits the mask. A time
    // limit that relied on the alarm without unblocking it would never end the loop.
    if (how == "alarm blocked") {
        // The mask of blocked signals passes on to the programs a process starts.
        status = workspace.run(QStringList{"-MPOSIX", "-e",
                                           "sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGALRM)); "
                                           "exec @ARGV or die",
                                           DBUPDATE_PATH}
                                   + arguments,
                               "perl");
    } else if (how == "abort") {
        // The process is started directly because the test needs its id to send the signal.
        QProcess process;
        process.setWorkingDirectory(workspace.path("."));
        process.start(DBUPDATE_PATH, arguments);
        QVERIFY(process.waitForStarted());
        // Gives the program a second to get into the loop, so that the signal arrives while the
        // translation is being read.
        QThread::msleep(1000);
        ::kill(pid_t(process.processId()), SIGABRT);
        QVERIFY(process.waitForFinished());
        // An exit code means something only after a normal exit. A process killed by the signal
        // gives -1, which can't pass for the expected 1.
        status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    } else {
        status = workspace.run(arguments);
    }
    QCOMPARE(status, 1);
    // Fails a run that ends properly but only after 15 seconds or more, so the loops must be cut
    // short well before.
    QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    // The newline in front demands that the warning starts a line of its own.
    QVERIFY2(workspace.log().contains("\nWarning: The translation damaged.qm is damaged"),
             workspace.log().constData());
    QCOMPARE(workspace.readFile("profile.db"), before);
    // Neither of the other two databases may have been created, so the program has to stop before
    // it gets to them.
    QVERIFY(!workspace.exists("data.db"));
    QVERIFY(!workspace.exists("qc.db"));
}

// The guard ends with the lookup of the labels: a crash while a database is upgraded is no
// translation's, and ends the process as a crash does.
void TranslationsTest::crashDuringTheUpgradeIsNoDamagedTranslation()
{
    Workspace workspace;
    // Adds users with ids 2 to 500001 beside the first one, so that upgrading takes long enough
    // for the signal to arrive in the middle of it.
    SQL_EXEC(workspace.path("profile.db"),
             profileWithUsers
                 + QStringList{"with recursive n(i) as (select 1 union all select i + 1 from n "
                               "where i < 500000) insert into user select 1 + i, 'user ' || i, "
                               "'x', 1 from n"});
    QVERIFY(QFile::copy(ENGLISH_TRANSLATION, workspace.path("english.qm")));
    QProcess process;
    process.setWorkingDirectory(workspace.path("."));
    process.start(DBUPDATE_PATH, {"update.log", "english"});
    QVERIFY(process.waitForStarted());
    // The journal is there once the upgrade's transaction has begun.
    QElapsedTimer timer;
    timer.start();
    // Looks every 5 ms, because the journal exists only while the transaction is open. The limit
    // of 10 seconds keeps the test from waiting forever.
    while (!workspace.exists("profile.db-journal") && timer.elapsed() < 10000)
        QThread::msleep(5);
    ::kill(pid_t(process.processId()), SIGSEGV);
    QVERIFY(process.waitForFinished());
    // CrashExit means that the signal itself ended the process; a guard still in place would have
    // turned it into an ordinary exit.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QVERIFY2(!workspace.log().contains("is damaged"), workspace.log().constData());
}

// Creates a QCoreApplication without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TranslationsTest)
#include "tst_translations.moc"
