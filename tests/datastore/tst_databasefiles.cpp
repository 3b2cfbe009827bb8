// The files of the data folder on disk: a copy takes the live name by being
// renamed onto it, never by the live file being rewritten where it lies; and
// what a killed process leaves of the temporary files beside our files goes
// at the next start, while everything else in the folder stays.
#include "storefixture.h"
#include "testsupport.h"

#include "app/startup.h"
#include "datastore/databasefiles.h"
#include "datastore/databasepaths.h"
#include "datastore/filesteps.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

Q_DECLARE_METATYPE(CopyPlacement)

namespace {

// A database of the given teachers; padding makes it larger.
QByteArray databaseOf(const QString &scratch, const QStringList &teachers, int padding = 0)
{
    static int n = 0;
    const QString path = QDir(scratch).filePath(QStringLiteral("source-%1.db").arg(++n));
    QStringList statements{QStringLiteral("CREATE TABLE teacher (id INTEGER PRIMARY KEY, name TEXT)"),
                           QStringLiteral("PRAGMA user_version = 12")};
    for (const QString &t : teachers)
        statements << QStringLiteral("INSERT INTO teacher (name) VALUES ('%1')").arg(t);
    if (padding > 0)
        statements << QStringLiteral("CREATE TABLE filler (x BLOB)")
                   << QStringLiteral("INSERT INTO filler VALUES (zeroblob(%1))").arg(padding);
    if (!sqlExec(path, statements))
        return QByteArray();
    const QByteArray bytes = testsupport::readFile(path);
    QFile::remove(path);
    return bytes;
}

quint64 fileIdentity(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return quint64(info.st_ino);
#else
    Q_UNUSED(path)
    return 0;
#endif
}

} // namespace

class TestDatabaseFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("TARVO ONDRIX5")); }

    // --- Keeping bytes for good -------------------------------------------------

    // Bytes kept are in a file of their own under a dated name, exactly; the
    // same bytes again, in this run or the next, are named where they are
    // and take no more room; other bytes get a file of their own.
    void keptBytesAreKeptOnce()
    {
        DataFolder folder;
        QVERIFY(folder.isValid());
        const QString stem = databaseFilePath(QStringLiteral("kept.db"));
        const QByteArray first = databaseOf(folder.root(), {"First"});
        const QByteArray second = databaseOf(folder.root(), {"Other"});
        QCOMPARE(first.size(), second.size());
        const QRegularExpression dated(QStringLiteral("\\Akept-[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.db\\z"));

        const KeptBytes kept = keepBytesOnce(stem, first);
        QVERIFY(!kept.earlier);
        QCOMPARE(QFileInfo(kept.path).absolutePath(), folder.dataPath());
        QVERIFY2(dated.match(QFileInfo(kept.path).fileName()).hasMatch(), qPrintable(kept.path));
        QCOMPARE(testsupport::readFile(kept.path), first);

        const KeptBytes again = keepBytesOnce(stem, first);
        QVERIFY(again.earlier);
        QCOMPARE(again.path, kept.path);

        // Of the same size, in the same second or not: a file of its own.
        const KeptBytes other = keepBytesOnce(stem, second);
        QVERIFY(!other.earlier);
        QVERIFY(other.path != kept.path);
        QVERIFY2(dated.match(QFileInfo(other.path).fileName()).hasMatch(), qPrintable(other.path));
        QCOMPARE(testsupport::readFile(other.path), second);
        QCOMPARE(testsupport::readFile(kept.path), first);
        QCOMPARE(folder.files().size(), 2);

        // Nothing of the run is needed to find them again.
        const KeptBytes afterRestart = keepBytesOnce(stem, second);
        QVERIFY(afterRestart.earlier);
        QCOMPARE(afterRestart.path, other.path);
        QCOMPARE(folder.files().size(), 2);
    }

    // A dated name is to the second: a keep in a second of its own gets the
    // bare dated name, whichever second of a minute that is; one in a second
    // whose name is taken (by a keep in the same second, or after the clock
    // went back) gets "-2", "-3", ... before the suffix.
    void datedNamesAreToTheSecond_data()
    {
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("two keeps in one second")
            << QStringList{"10:15:00", "10:15:00"}
            << QStringList{"kept-20240105-101500.db", "kept-20240105-101500-2.db"};
        QTest::newRow("three keeps in one second")
            << QStringList{"10:15:07", "10:15:07", "10:15:07"}
            << QStringList{"kept-20240105-101507.db", "kept-20240105-101507-2.db", "kept-20240105-101507-3.db"};
        QTest::newRow("two seconds of one minute")
            << QStringList{"10:15:00", "10:15:59"}
            << QStringList{"kept-20240105-101500.db", "kept-20240105-101559.db"};
        QTest::newRow("one second of two minutes")
            << QStringList{"10:15:07", "10:16:07"}
            << QStringList{"kept-20240105-101507.db", "kept-20240105-101607.db"};
        QTest::newRow("the clock back to a second already taken")
            << QStringList{"10:15:00", "10:15:01", "10:15:00"}
            << QStringList{"kept-20240105-101500.db", "kept-20240105-101501.db", "kept-20240105-101500-2.db"};
    }
    void datedNamesAreToTheSecond()
    {
        QFETCH(QStringList, times);
        QFETCH(QStringList, names);
        DataFolder folder;
        QVERIFY(folder.isValid());
        static QDateTime now;
        setDatedNameClock([] { return now; });
        QStringList kept;
        for (int i = 0; i < times.size(); ++i) {
            now = QDateTime(QDate(2024, 1, 5), QTime::fromString(times.at(i), QStringLiteral("HH:mm:ss")));
            const KeptBytes k = keepBytesOnce(databaseFilePath(QStringLiteral("kept.db")),
                                              databaseOf(folder.root(), {QStringLiteral("Keep %1").arg(i)}));
            kept << QFileInfo(k.path).fileName();
        }
        setDatedNameClock(nullptr);
        QCOMPARE(kept, names);
    }

    // Bytes that differ each time are kept within a bound: the stem's dated
    // files together, the new one included, take no more than it allows;
    // over it nothing is written, and the caller learns what the kept files
    // take. Only the stem's own dated files count, and bytes kept earlier
    // are named however full the bound is.
    void keepingStaysWithinItsBound()
    {
        DataFolder folder;
        QVERIFY(folder.isValid());
        const QString stem = databaseFilePath(QStringLiteral("kept.db"));
        const QByteArray first = databaseOf(folder.root(), {"First"});
        const QByteArray second = databaseOf(folder.root(), {"Secnd"});
        const QByteArray third = databaseOf(folder.root(), {"Third"});
        QCOMPARE(second.size(), first.size());
        QCOMPARE(third.size(), first.size());
        const qint64 size = first.size();
        const QByteArray large(int(4 * size), 'x');
        for (const char *other : {"kept.db", "kept-mine.db", "other-20240105-101500.db", "kept-20240105-101500.bak"})
            QVERIFY(testsupport::writeFile(QDir(folder.dataPath()).filePath(QLatin1String(other)), large));

        const KeepBound bound{2 * size, -1};
        KeptBytes kept = keepBytesOnce(stem, first, bound);
        QCOMPARE(kept.notKept, KeptBytes::NotKept::No);
        QCOMPARE(testsupport::readFile(kept.path), first);
        kept = keepBytesOnce(stem, second, bound);
        QCOMPARE(kept.notKept, KeptBytes::NotKept::No);
        QCOMPARE(testsupport::readFile(kept.path), second);

        const QStringList before = folder.files();
        kept = keepBytesOnce(stem, third, bound);
        QCOMPARE(kept.notKept, KeptBytes::NotKept::OverBound);
        QVERIFY(kept.path.isEmpty());
        QCOMPARE(kept.keptTogether, 2 * size);
        QCOMPARE(folder.files(), before);

        kept = keepBytesOnce(stem, first, KeepBound{0, -1});
        QVERIFY(kept.earlier);
        QCOMPARE(kept.notKept, KeptBytes::NotKept::No);
        QCOMPARE(testsupport::readFile(kept.path), first);

        kept = keepBytesOnce(stem, third, KeepBound{3 * size, -1});
        QCOMPARE(kept.notKept, KeptBytes::NotKept::No);
        QCOMPARE(testsupport::readFile(kept.path), third);
    }

    // A keep leaves the free space asked for on the disk it writes to, as
    // that disk's file system tells it at each keep: on a small disk, bytes
    // that would eat into that space are not written.
    void keepingLeavesTheFreeSpaceAskedFor()
    {
        DataFolder folder;
        QVERIFY(folder.isValid());
        const QString small = QDir(folder.root()).filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(small));
        testsupport::SmallDisk disk(small, 1024 * 1024);
        if (!disk.isActive())
            QSKIP("no file system of its own can be mounted here");
        const QString stem = QDir(small).filePath(QStringLiteral("kept.db"));
        const QByteArray first = databaseOf(folder.root(), {"First"}, 300 * 1024);
        const QByteArray second = databaseOf(folder.root(), {"Secnd"}, 300 * 1024);
        QVERIFY(first.size() > 300 * 1024 && first.size() < 400 * 1024);

        const KeepBound bound{-1, 512 * 1024};
        KeptBytes kept = keepBytesOnce(stem, first, bound);
        QCOMPARE(kept.notKept, KeptBytes::NotKept::No);
        QVERIFY(kept.freeSpace > 512 * 1024 + first.size());
        const QStringList keptFiles = QDir(small).entryList(QDir::Files);
        QCOMPARE(keptFiles.size(), 1);

        kept = keepBytesOnce(stem, second, bound);
        QCOMPARE(kept.notKept, KeptBytes::NotKept::NoRoom);
        QVERIFY(kept.path.isEmpty());
        QVERIFY(kept.freeSpace > second.size());
        QVERIFY(kept.freeSpace - second.size() < 512 * 1024);
        QCOMPARE(QDir(small).entryList(QDir::Files), keptFiles);

        // The room was there: the free space asked for alone held it back.
        kept = keepBytesOnce(stem, second, KeepBound{-1, 128 * 1024});
        QCOMPARE(kept.notKept, KeptBytes::NotKept::No);
        QCOMPARE(testsupport::readFile(kept.path), second);
    }

    // Only a whole file of a dated name of that stem holds bytes kept: the
    // same bytes under another name, through a link, or in a temporary file a
    // killed run left are kept anew, and those files stay as they are.
    void onlyAKeptFileCountsAsKept_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("link");
        QTest::newRow("the stem itself") << QStringLiteral("kept.db") << false;
        QTest::newRow("a name the user gave") << QStringLiteral("kept-mine.db") << false;
        QTest::newRow("another stem's dated name") << QStringLiteral("other-20240105-101500.db") << false;
        QTest::newRow("another suffix") << QStringLiteral("kept-20240105-101500.bak") << false;
        QTest::newRow("a temporary file of a dated name")
            << QStringLiteral("kept-20240105-101500.db.~ondrix5-01k3z9q.tmp") << false;
        QTest::newRow("a link of a dated name") << QStringLiteral("kept-20240105-101500.db") << true;
    }
    void onlyAKeptFileCountsAsKept()
    {
        QFETCH(QString, name);
        QFETCH(bool, link);
        DataFolder folder;
        QVERIFY(folder.isValid());
        const QByteArray bytes = databaseOf(folder.root(), {"Bytes"});
        const QString path = QDir(folder.dataPath()).filePath(name);
        if (link) {
            const QString target = QDir(folder.root()).filePath(QStringLiteral("elsewhere.db"));
            QVERIFY(testsupport::writeFile(target, bytes));
            QVERIFY(QFile::link(target, path));
        } else {
            QVERIFY(testsupport::writeFile(path, bytes));
        }

        const KeptBytes kept = keepBytesOnce(databaseFilePath(QStringLiteral("kept.db")), bytes);
        QVERIFY(!kept.earlier);
        QVERIFY(kept.path != path);
        QCOMPARE(testsupport::readFile(kept.path), bytes);
        QCOMPARE(testsupport::readFile(path), bytes);
        QCOMPARE(folder.files().size(), 2);
    }

    // Each file step of keeping fails in turn (alone, or with every step
    // after it): what is named holds the bytes whole, and when nothing is
    // named nothing of them is left in the folder.
    void keepingWithAFailingStepClaimsNothingItDidNotKeep_data()
    {
        QTest::addColumn<bool>("onward");
        QTest::newRow("one step fails") << false;
        QTest::newRow("every step from there fails") << true;
    }
    void keepingWithAFailingStepClaimsNothingItDidNotKeep()
    {
        QFETCH(bool, onward);
        DataFolder folder;
        QVERIFY(folder.isValid());
        const QByteArray bytes = databaseOf(folder.root(), {"Bytes"}, 5000);
        const QString stem = databaseFilePath(QStringLiteral("kept.db"));
        int failures = 0;
        for (int k = 1;; ++k) {
            for (const QString &name : folder.files())
                QVERIFY(QFile::remove(QDir(folder.dataPath()).filePath(name)));
            filesteps::failAtStep(k, onward);
            const KeptBytes kept = keepBytesOnce(stem, bytes);
            const QString failed = filesteps::failedStep();
            filesteps::failAtStep(0);
            const QByteArray step = QByteArray::number(k) + ": " + failed.toUtf8();
            if (kept.path.isEmpty()) {
                QVERIFY2(!failed.isEmpty(), step.constData());
                QVERIFY2(folder.files().isEmpty(), qPrintable(folder.files().join(' ')));
            } else {
                QVERIFY2(!kept.earlier, step.constData());
                QVERIFY2(testsupport::readFile(kept.path) == bytes, step.constData());
                QCOMPARE(folder.files(), QStringList{QFileInfo(kept.path).fileName()});
            }
            if (failed.isEmpty())
                break;
            ++failures;
        }
        QVERIFY(failures >= 4);
    }

    // --- Placing a copy ---------------------------------------------------------

    // The copy written beside the live file is the file that ends up under
    // the live name; the old live file is never opened for writing, so a
    // reader that had it open still reads it whole.
    void placedCopyIsTheFileWrittenBeside()
    {
#ifndef Q_OS_UNIX
        QSKIP("file identities are read with stat");
#else
        DataFolder folder;
        QVERIFY(folder.isValid());
        const QString live = folder.livePath();
        const QString kept = databaseFilePath(QLatin1String(PREVIOUS_DATABASE_FILE));
        const QByteArray old = databaseOf(folder.root(), {"Live"});
        const QByteArray fresh = databaseOf(folder.root(), {"Copy 1", "Copy 2"}, 20000);
        QVERIFY(testsupport::writeFile(live, old));
        const QString copy = writeBeside(live, fresh);
        QVERIFY(!copy.isEmpty());
        const quint64 copyIdentity = fileIdentity(copy);
        const quint64 oldIdentity = fileIdentity(live);
        QVERIFY(copyIdentity != 0 && oldIdentity != 0 && copyIdentity != oldIdentity);
        QFile reader(live);
        QVERIFY(reader.open(QIODevice::ReadOnly));

        QCOMPARE(placeDatabaseCopy(copy, live, kept), CopyPlacement::Placed);

        QCOMPARE(fileIdentity(live), copyIdentity);
        QCOMPARE(reader.readAll(), old);
        QCOMPARE(testsupport::readFile(live), fresh);
        QCOMPARE(testsupport::readFile(kept), old);
        QVERIFY(!QFile::exists(copy));
#endif
    }

    // A disk that fills up on the way: the live name holds the old database
    // or the copy, each whole, never the old one cut off part-way by the new
    // one's bytes.
    void placementOnAFullDisk_data()
    {
        QTest::addColumn<bool>("roomForKeptCopy");
        QTest::addColumn<CopyPlacement>("expected");
        QTest::newRow("no room at all") << false << CopyPlacement::NotKeptAside;
        QTest::newRow("room for the kept copy only") << true << CopyPlacement::Placed;
    }
    void placementOnAFullDisk()
    {
        QFETCH(bool, roomForKeptCopy);
        QFETCH(CopyPlacement, expected);
        DataFolder folder;
        QVERIFY(folder.isValid());
        const QString live = folder.livePath();
        const QString kept = databaseFilePath(QLatin1String(PREVIOUS_DATABASE_FILE));
        const QByteArray old = databaseOf(folder.root(), {"Live"});
        const QByteArray fresh = databaseOf(folder.root(), {"Copy"}, 20000);
        QVERIFY(fresh.size() > old.size());
        QVERIFY(testsupport::writeFile(live, old));
        const QString copy = writeBeside(live, fresh);
        QVERIFY(!copy.isEmpty());

        CopyPlacement placed;
        {
            testsupport::FileSizeLimit full(roomForKeptCopy ? old.size() : 0);
            if (!full.isActive())
                QSKIP("no file-size limit on this system");
            placed = placeDatabaseCopy(copy, live, kept);
        }
        const QByteArray now = testsupport::readFile(live);
        QVERIFY2(now == old || now == fresh, "the live file holds neither database whole");
        QCOMPARE(placed, expected);
        QCOMPARE(now, placed == CopyPlacement::Placed ? fresh : old);
        QCOMPARE(sqlValue(live, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        QVERIFY(!QFile::exists(copy));
    }

    // --- Leftovers at start --------------------------------------------------

    // What a process killed half-way through replacing one of our files
    // leaves beside it goes; whatever else lies in the data folder stays as
    // it is: the live file with its log, the kept copies, the copies kept
    // aside under a date, the markers, and files the user named, whatever
    // they look like. Only the program's own mark and tag tell a temporary
    // file; names in the style of other programs' temporary files (such as
    // six letters of both cases) are a user's.
    void leftoversGoAtStart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("goes");
        QTest::newRow("copy beside the live file") << QStringLiteral("ondrix5.db.~ondrix5-01k3z9q.tmp") << true;
        QTest::newRow("its log, the copy gone") << QStringLiteral("ondrix5.db.~ondrix5-01k3z9q.tmp-journal") << true;
        QTest::newRow("its index, the copy gone") << QStringLiteral("ondrix5.db.~ondrix5-01k3z9q.tmp-shm") << true;
        QTest::newRow("temporary file of the copy's log")
            << QStringLiteral("ondrix5.db.~ondrix5-01k3z9q.tmp-wal.~ondrix5-0qwerty.tmp") << true;
        QTest::newRow("temporary file of the copy rebuilt with the store's schema")
            << QStringLiteral("ondrix5.db.~ondrix5-01k3z9q.tmp.~ondrix5-0qwerty.tmp") << true;
        QTest::newRow("largest tag") << QStringLiteral("ondrix5.db.~ondrix5-1z141z3.tmp") << true;
        QTest::newRow("temporary file of the export copy") << QStringLiteral("ondrix5-export.db.~ondrix5-00000zz.tmp") << true;
        QTest::newRow("temporary file of the download's kept copy")
            << QStringLiteral("ondrix5-before-download.db.~ondrix5-abcdefg.tmp") << true;
        QTest::newRow("temporary file of the restore's kept copy")
            << QStringLiteral("ondrix5-before-restore.db.~ondrix5-0000000.tmp") << true;
        QTest::newRow("live log") << QStringLiteral("ondrix5.db-wal") << false;
        QTest::newRow("live index") << QStringLiteral("ondrix5.db-shm") << false;
        QTest::newRow("export copy") << QStringLiteral("ondrix5-export.db") << false;
        QTest::newRow("download's kept copy") << QStringLiteral("ondrix5-before-download.db") << false;
        QTest::newRow("restore's kept copy") << QStringLiteral("ondrix5-before-restore.db") << false;
        QTest::newRow("kept aside under a date") << QStringLiteral("ondrix5-old-20240105-101500.db") << false;
        QTest::newRow("temporary name of a dated file")
            << QStringLiteral("ondrix5-old-20240105-101500.db.~ondrix5-01k3z9q.tmp") << false;
        QTest::newRow("the unit's copy kept under a date") << QStringLiteral("ondrix5-from-unit-20240105-101500.db") << false;
        QTest::newRow("temporary name of the unit's copy kept under a date")
            << QStringLiteral("ondrix5-from-unit-20240105-101500.db.~ondrix5-01k3z9q.tmp") << false;
        QTest::newRow("temporary name of the live log") << QStringLiteral("ondrix5.db-wal.~ondrix5-01k3z9q.tmp") << false;
        QTest::newRow("first-run marker") << QStringLiteral("firstrun") << false;
        QTest::newRow("owed-copy marker") << QString::fromLatin1(OWED_EXPORT_MARKER_FILE) << false;
        QTest::newRow("keep-at-download marker") << QString::fromLatin1(KEEP_LIVE_AT_DOWNLOAD_MARKER_FILE) << false;
        QTest::newRow("user's copy, a word") << QStringLiteral("ondrix5.db.backup") << false;
        QTest::newRow("user's copy, a word in capitals") << QStringLiteral("ondrix5.db.BEFORE") << false;
        QTest::newRow("user's copy, short suffix") << QStringLiteral("ondrix5.db.bak") << false;
        QTest::newRow("user's copy, seven letters") << QStringLiteral("ondrix5.db.MyCopy2") << false;
        QTest::newRow("user's copy, six letters of both cases") << QStringLiteral("ondrix5.db.OldOne") << false;
        QTest::newRow("user's copy, six letters again") << QStringLiteral("ondrix5.db.MyCopy") << false;
        QTest::newRow("user's copy of the export copy") << QStringLiteral("ondrix5-export.db.Latest") << false;
        QTest::newRow("user's copy ending in .tmp") << QStringLiteral("ondrix5.db.backup.tmp") << false;
        QTest::newRow("user's copy, a tag and .tmp") << QStringLiteral("ondrix5.db.1k3z9q.tmp") << false;
        QTest::newRow("user's log of their copy") << QStringLiteral("ondrix5.db.OldOne-wal") << false;
        QTest::newRow("user's temporary file") << QStringLiteral("notes.~ondrix5-01k3z9q.tmp") << false;
        QTest::newRow("user's file with our name in it") << QStringLiteral("my-ondrix5.db.~ondrix5-01k3z9q.tmp") << false;
        QTest::newRow("capital tag") << QStringLiteral("ondrix5.db.~ondrix5-01K3Z9Q.tmp") << false;
        QTest::newRow("short tag") << QStringLiteral("ondrix5.db.~ondrix5-1k3z9q.tmp") << false;
        QTest::newRow("long tag") << QStringLiteral("ondrix5.db.~ondrix5-001k3z9q.tmp") << false;
        QTest::newRow("more after the tag") << QStringLiteral("ondrix5.db.~ondrix5-01k3z9q.tmp.mine") << false;
    }
    void leftoversGoAtStart()
    {
        QFETCH(QString, name);
        QFETCH(bool, goes);
        DataFolder folder;
        QVERIFY(folder.isValid());
        const QByteArray live = databaseOf(folder.root(), {"Live"});
        QVERIFY(testsupport::writeFile(folder.livePath(), live));
        const QString path = QDir(folder.dataPath()).filePath(name);
        const QByteArray content = "content of " + name.toUtf8();
        QVERIFY(testsupport::writeFile(path, content));

        removeLeftoverFiles();

        QCOMPARE(QFile::exists(path), !goes);
        if (!goes)
            QCOMPARE(testsupport::readFile(path), content);
        QCOMPARE(testsupport::readFile(folder.livePath()), live);
    }

    // Every temporary file the program writes in the data folder, seen at
    // each step of writing it (as a killed run would leave it), is one the
    // next start takes for its own and removes.
    void ownTemporaryFilesGoAtStart()
    {
        DataFolder folder;
        QVERIFY(folder.isValid());
        WelkoDatabase store;
        QVERIFY(store.initializeDatabase());
        const QStringList before = folder.files();
        static QString watched;
        static QSet<QString> seen;
        watched = folder.dataPath();
        seen.clear();
        filesteps::setStepHook([](filesteps::Step, const QString &) {
            for (const QString &name : QDir(watched).entryList(QDir::Files))
                seen.insert(name);
        });
        store.backupDatabaseToFile(databaseFilePath(QLatin1String(EXPORT_DATABASE_FILE)));
        const QByteArray bytes = testsupport::readFile(databaseFilePath(QLatin1String(EXPORT_DATABASE_FILE)));
        const bool saved = saveDatabaseFile(databaseFilePath(QLatin1String(PREVIOUS_DATABASE_FILE)), bytes);
        const QString copy = writeBeside(folder.livePath(), bytes);
        filesteps::setStepHook(nullptr);
        store.closeDatabase();
        QVERIFY(saved);
        QVERIFY(!copy.isEmpty());
        QVERIFY(removeSqliteFiles(copy));

        const QStringList kept = folder.files();
        QStringList temporary;
        for (const QString &name : qAsConst(seen)) {
            if (!before.contains(name) && !kept.contains(name))
                temporary << name;
        }
        temporary.sort();
        QCOMPARE(temporary.size(), 3);
        for (const QString &name : qAsConst(temporary))
            QVERIFY(testsupport::writeFile(QDir(folder.dataPath()).filePath(name), "left by a killed run"));
        removeLeftoverFiles();
        QCOMPARE(folder.files(), kept);
    }

    // A leftover with its companions goes whole: the companions first, so
    // that none is left without its file.
    void leftoverGoesWithItsCompanions()
    {
        DataFolder folder;
        QVERIFY(folder.isValid());
        const QString copy = folder.livePath() + QStringLiteral(".~ondrix5-00009zz.tmp");
        for (const QString &name : {copy, copy + "-wal", copy + "-shm", copy + "-journal"})
            QVERIFY(testsupport::writeFile(name, "x"));
        QVERIFY(testsupport::writeFile(folder.livePath(), "live"));
        removeLeftoverFiles();
        QCOMPARE(folder.files(), QStringList{QStringLiteral("ondrix5.db")});
    }

    // The removal is a file step like any other: one that fails is told, and
    // the file stays for the next start.
    void leftoverThatCannotBeRemovedStays()
    {
        DataFolder folder;
        QVERIFY(folder.isValid());
        const QString copy = folder.livePath() + QStringLiteral(".~ondrix5-00009zz.tmp");
        QVERIFY(testsupport::writeFile(copy, "x"));
        filesteps::failAtStep(1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^failed to remove file")));
        QVERIFY(!removeTemporaryLeftovers(folder.dataPath(), replacedFileNames()));
        QCOMPARE(filesteps::failedStep(), QStringLiteral("remove ") + copy);
        filesteps::failAtStep(0);
        QVERIFY(QFile::exists(copy));
        QVERIFY(removeTemporaryLeftovers(folder.dataPath(), replacedFileNames()));
        QVERIFY(!QFile::exists(copy));
    }
};

QTEST_GUILESS_MAIN(TestDatabaseFiles)
#include "tst_databasefiles.moc"
