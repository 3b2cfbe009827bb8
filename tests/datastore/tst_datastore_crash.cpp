// A process killed in the middle of a stream of committed writes must leave a
// sound database that holds every write it finished; one killed while it puts
// a downloaded or restored database in place must leave one whole database at
// the live name, and the one it replaced kept beside it. The test runs itself
// as the writer (with --write-stream, --place-stream or --restore-stream) and
// kills it with SIGKILL.

#include "storefixture.h"
#include "testsupport.h"

#include "app/startup.h"
#include "datastore/databasepaths.h"
#include "datastore/filesteps.h"
#include "datastore/schema.h"
#include "datastore/welkodatabase.h"
#include "forms/login/databaserestore.h"
#include "labcontrol/databasedownload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char *const writerOption = "--write-stream";
constexpr int membershipsPerStep = 4;

// The application of a child run, named as the program so that the store
// finds its data folder under XDG_DATA_HOME.
class ChildApplication
{
public:
    ChildApplication() { QCoreApplication::setApplicationName(QStringLiteral("TARVO ONDRIX5")); }

private:
    int argc = 1;
    char name[6] = "child";
    char *argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

// Starts this program as a child run. Under the address sanitizer a child
// unwinds only the frame-pointer chain at each allocation and skips the
// leak check: the full unwinding the leak report needs made the children
// several times slower, and they are killed before any leak check would
// run (the one that finishes runs placements that the download and restore
// tests check for leaks). Memory errors are caught as ever.
void startChild(QProcess &child, const QStringList &arguments)
{
    child.setStandardErrorFile(QProcess::nullDevice());
    testsupport::lightenSanitizerOf(child);
    child.start(QCoreApplication::applicationFilePath(), arguments);
}

// Step i writes, alternately, a station through the store's own transaction,
// or four preset memberships and a station move in one caller transaction;
// it reports i on stdout once the commit has returned.
int writeStream(const char *dataHome)
{
    qputenv("XDG_DATA_HOME", dataHome);
    ChildApplication app;
    WelkoDatabase db;
    if (!db.initializeDatabase())
        return 2;
    for (int i = 1;; ++i) {
        if (i % 2) {
            db.addStudentBox(i % 32 + 1, i, i, 1);
        } else {
            if (!db.beginTransaction())
                return 3;
            for (int k = 0; k < membershipsPerStep; ++k)
                db.addGroupPresetStudent(1 + k, i, i);
            db.updateStationCoordinates(1, 1, i);  // station 1 keeps its x
            db.commitTransaction();
        }
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
}

const char *const placeOption = "--place-stream";
const char *const restoreOption = "--restore-stream";

// Generation i of the lab's database: the store's schema with the teacher
// "Gen i" (six digits). Made once and then only relabelled in place, so that
// the writer spends its time replacing files, not making them.
QByteArray generation(int i)
{
    static QByteArray first;
    const QByteArray label = "Gen " + QByteArray::number(i).rightJustified(6, '0');
    if (first.isEmpty()) {
        const QString path = QDir::temp().filePath(QStringLiteral("generation-%1.db").arg(QCoreApplication::applicationPid()));
        QFile::remove(path);
        if (!sqlExec(path, schemaStatements()
                               + QStringList{QStringLiteral("INSERT INTO teacher (name) VALUES ('%1');")
                                                 .arg(QString::fromLatin1(label)),
                                             QStringLiteral("PRAGMA user_version = 12;")}))
            return QByteArray();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            first = f.readAll();
        f.close();
        QFile::remove(path);
        return first;
    }
    QByteArray bytes = first;
    const int at = bytes.indexOf("Gen 000000");
    return at < 0 ? QByteArray() : bytes.replace(at, label.size(), label);
}

// The generation a database file holds, -1 when it holds none whole.
int generationIn(const QString &file)
{
    if (!QFile::exists(file) || sqlValue(file, QStringLiteral("PRAGMA integrity_check")).toString() != QLatin1String("ok"))
        return -1;
    const Rows rows = sqlRows(file, QStringLiteral("SELECT name FROM teacher ORDER BY id"));
    if (rows.size() != 2 || rows.at(0).value(0).toString() != QLatin1String("Default Teacher"))
        return -1;
    const QString name = rows.at(1).value(0).toString();
    bool ok = false;
    const int i = name.startsWith(QLatin1String("Gen ")) ? name.mid(4).toInt(&ok) : -1;
    return ok ? i : -1;
}

// Places generation after generation as downloads from the unit, or restores
// them as backups through the store, reporting "i t" once generation i is in
// place, t its own clock in microseconds.
int replaceStream(const char *dataHome, bool restore)
{
    qputenv("XDG_DATA_HOME", dataHome);
    ChildApplication app;
    QElapsedTimer clock;
    clock.start();
    const QString live = databaseFilePath(QLatin1String(LIVE_DATABASE_FILE));
    const QString source = QDir(QString::fromLocal8Bit(dataHome)).filePath(QStringLiteral("backup.db"));
    // Every file step takes a while, so that a kill at a random moment is as
    // likely to land before any one step as before another.
    filesteps::setStepHook([](filesteps::Step, const QString &) { QThread::usleep(1000); });
    WelkoDatabase db;
    if (restore && !db.initializeDatabase())
        return 2;
    for (int i = 0;; ++i) {
        const QByteArray bytes = generation(i);
        if (bytes.isEmpty())
            return 3;
        if (restore) {
            QFile f(source);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
                return 3;
            f.close();
            if (databaserestore::install(source, db) != databaserestore::Outcome::Restored)
                return 4;
        } else {
            const DownloadPlacement placed =
                placeDownloadedDatabase(bytes, live, databaseFilePath(QLatin1String(PREVIOUS_DATABASE_FILE)));
            if (placed != DownloadPlacement::Placed)
                return 4;
        }
        std::printf("%d %lld\n", i, static_cast<long long>(clock.nsecsElapsed() / 1000));
        std::fflush(stdout);
    }
}

const char *const killedOption = "--place-killed";
int stepsTaken = 0;
int killAtStep = 0;

// Puts generation 0 in place, then generation 1, and is killed just before
// the killAt-th file step of the second placement; a run that finishes
// first prints "done" and exits normally.
int placeKilled(const char *dataHome, bool restore, int killAt)
{
    qputenv("XDG_DATA_HOME", dataHome);
    ChildApplication app;
    const QString live = databaseFilePath(QLatin1String(LIVE_DATABASE_FILE));
    const QString source = QDir(QString::fromLocal8Bit(dataHome)).filePath(QStringLiteral("backup.db"));
    WelkoDatabase db;
    if (restore && !db.initializeDatabase())
        return 2;
    for (int i = 0; i < 2; ++i) {
        const QByteArray bytes = generation(i);
        if (bytes.isEmpty())
            return 3;
        if (restore && !testsupport::writeFile(source, bytes))
            return 3;
        if (i == 1) {
            killAtStep = killAt;
            filesteps::setStepHook([](filesteps::Step, const QString &) {
                if (++stepsTaken == killAtStep)
                    std::raise(SIGKILL);
            });
        }
        const bool placed = restore ? databaserestore::install(source, db) == databaserestore::Outcome::Restored
                                    : placeDownloadedDatabase(bytes, live,
                                                              databaseFilePath(QLatin1String(PREVIOUS_DATABASE_FILE)))
                                          == DownloadPlacement::Placed;
        if (!placed)
            return 4;
    }
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestDatastoreCrash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("TARVO ONDRIX5")); }

    void killedWriterLosesNothingCommitted_data()
    {
        QTest::addColumn<int>("killAfter");
        QTest::newRow("after the first commit") << 1;
        QTest::newRow("after 150 commits") << 150;
        QTest::newRow("after 1500 commits") << 1500;
    }
    void killedWriterLosesNothingCommitted()
    {
        QFETCH(int, killAfter);
        DataFolder folder;
        QVERIFY(folder.isValid());

        QProcess writer;
        startChild(writer, {QLatin1String(writerOption), folder.root()});
        QVERIFY(writer.waitForStarted());

        QList<int> reported;
        auto readReports = [&] {
            while (writer.canReadLine())
                reported << writer.readLine().trimmed().toInt();
        };
        QElapsedTimer clock;
        clock.start();
        while (reported.size() < killAfter && writer.state() == QProcess::Running && clock.elapsed() < 60000) {
            writer.waitForReadyRead(1000);
            readReports();
        }
        QCOMPARE(writer.state(), QProcess::Running);
        writer.kill();  // SIGKILL
        QVERIFY(writer.waitForFinished());
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        readReports();
        QVERIFY(reported.size() >= killAfter);

        const QString live = folder.livePath();
        QCOMPARE(sqlValue(live, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        QCOMPARE(sqlValue(live, QStringLiteral("PRAGMA foreign_key_check")), QVariant());

        QSet<int> stations, memberships;
        for (const QVariantList &r : sqlRows(live, QStringLiteral("SELECT x FROM station")))
            stations << r.value(0).toInt();
        for (const QVariantList &r : sqlRows(
                 live, QStringLiteral("SELECT index_, COUNT(*) FROM group_preset_student GROUP BY index_"))) {
            // A transaction is there whole or not at all.
            QCOMPARE(r.value(1).toInt(), membershipsPerStep);
            memberships << r.value(0).toInt();
        }
        for (int i : qAsConst(reported))
            QVERIFY2(i % 2 ? stations.contains(i) : memberships.contains(i), qPrintable(QString::number(i)));
        // Each station comes with its two students.
        QCOMPARE(sqlValue(live, QStringLiteral("SELECT COUNT(*) FROM student")).toInt(), 2 * stations.size());

        // The store opens the file as it is and keeps every row.
        WelkoDatabase db;
        QVERIFY(db.initializeDatabase());
        QCOMPARE(db.stationCount(), stations.size());
        db.closeDatabase();
    }

    // Killed at random moments while it replaces the live database, again
    // and again: the live name holds one whole generation, the last one
    // reported or the one after it, and the kept copy holds the generation
    // before it (or, once the next step has kept it, the same one). Once
    // two placements have shown how long one takes, each round kills the
    // replacer within the next one, at a moment of its own: the rounds'
    // moments lie evenly over the placement, each shifted at random within
    // its share, so that together they reach every part of it.
    void killedWhileReplacingKeepsOneWholeDatabase_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::newRow("download placement") << false;
        QTest::newRow("restore") << true;
    }
    void killedWhileReplacingKeepsOneWholeDatabase()
    {
        QFETCH(bool, restore);
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        qInfo("seed %u", seed);
        constexpr int rounds = 12;
        for (int round = 0; round < rounds; ++round) {
            DataFolder folder;
            QVERIFY(folder.isValid());
            QProcess replacer;
            startChild(replacer, {QLatin1String(restore ? restoreOption : placeOption), folder.root()});
            QVERIFY(replacer.waitForStarted());

            // Each report: the generation, and the replacer's clock then.
            QList<int> reported;
            QList<qint64> reportedAt;
            auto readReports = [&] {
                while (replacer.canReadLine()) {
                    const QList<QByteArray> fields = replacer.readLine().trimmed().split(' ');
                    reported << fields.value(0).toInt();
                    reportedAt << fields.value(1).toLongLong();
                }
            };
            QElapsedTimer clock;
            clock.start();
            while (reported.size() < 2 && replacer.state() == QProcess::Running && clock.elapsed() < 60000) {
                replacer.waitForReadyRead(1000);
                readReports();
            }
            QCOMPARE(replacer.state(), QProcess::Running);
            QVERIFY(reported.size() >= 2);
            const qint64 placementMicroseconds = reportedAt.at(1) - reportedAt.at(0);
            QThread::usleep(quint64(placementMicroseconds * (round + random.generateDouble()) / rounds));
            replacer.kill();  // SIGKILL
            QVERIFY(replacer.waitForFinished());
            QCOMPARE(replacer.exitStatus(), QProcess::CrashExit);
            readReports();

            const int last = reported.last();
            const int now = generationIn(folder.livePath());
            const QByteArray where = "round " + QByteArray::number(round) + ", last reported "
                                     + QByteArray::number(last) + ", live holds " + QByteArray::number(now);
            QVERIFY2(now == last || now == last + 1, where.constData());
            const QString keptPath = databaseFilePath(QLatin1String(
                restore ? databaserestore::BEFORE_RESTORE_DATABASE_FILE : PREVIOUS_DATABASE_FILE));
            if (now > 0) {
                const int kept = generationIn(keptPath);
                QVERIFY2(kept == now - 1 || kept == now, (where + ", kept " + QByteArray::number(kept)).constData());
            }

            // The store opens what is left as it is.
            WelkoDatabase db;
            QVERIFY(db.initializeDatabase());
            QCOMPARE(db.getTeacher(2).second.name, QStringLiteral("Gen %1").arg(now, 6, 10, QLatin1Char('0')));
            db.closeDatabase();
        }
    }

    // Killed before each file step of a placement in turn: what the killed
    // run left of its temporary files goes at the next start, and only that.
    // The live name holds one whole generation, and the files of the folder
    // that are not ours stay as they were.
    void killedAtEachStepLeavesNoLeftoversAfterStart_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::newRow("download placement") << false;
        QTest::newRow("restore") << true;
    }
    void killedAtEachStepLeavesNoLeftoversAfterStart()
    {
        QFETCH(bool, restore);
        const QStringList userFiles{QStringLiteral("ondrix5.db.backup"), QStringLiteral("ondrix5-old-20240105-101500.db"),
                                    QStringLiteral("firstrun"), QStringLiteral("ondrix5.db.OldOne"),
                                    QStringLiteral("ondrix5.db.MyCopy"), QStringLiteral("ondrix5-export.db.Latest"),
                                    QStringLiteral("ondrix5.db.backup.tmp")};
        int leftBehind = 0;
        for (int k = 1;; ++k) {
            DataFolder folder;
            QVERIFY(folder.isValid());
            for (const QString &name : userFiles)
                QVERIFY(testsupport::writeFile(QDir(folder.dataPath()).filePath(name), name.toUtf8()));
            QProcess child;
            startChild(child, {QLatin1String(killedOption), folder.root(),
                               restore ? QStringLiteral("restore") : QStringLiteral("download"), QString::number(k)});
            QVERIFY(child.waitForFinished(60000));
            if (child.exitStatus() == QProcess::NormalExit) {
                QCOMPARE(child.exitCode(), 0);
                QCOMPARE(child.readAllStandardOutput(), QByteArray("done\n"));
                break;
            }
            const QByteArray where = "killed before step " + QByteArray::number(k);
            QStringList ours{QStringLiteral("ondrix5.db"), QStringLiteral("ondrix5.db-wal"),
                             QStringLiteral("ondrix5.db-shm"),
                             QLatin1String(restore ? BEFORE_RESTORE_DATABASE_FILE : PREVIOUS_DATABASE_FILE)};
            const QStringList expected = ours + userFiles;
            for (const QString &name : folder.files())
                leftBehind += expected.contains(name) ? 0 : 1;

            removeLeftoverFiles();

            for (const QString &name : folder.files())
                QVERIFY2(expected.contains(name), (where + ": " + name.toUtf8() + " is left").constData());
            for (const QString &name : userFiles)
                QCOMPARE(testsupport::readFile(QDir(folder.dataPath()).filePath(name)), name.toUtf8());
            const int now = generationIn(folder.livePath());
            QVERIFY2(now == 0 || now == 1, (where + ", live holds " + QByteArray::number(now)).constData());

            WelkoDatabase db;
            QVERIFY(db.initializeDatabase());
            QCOMPARE(db.getTeacher(2).second.name, QStringLiteral("Gen %1").arg(now, 6, 10, QLatin1Char('0')));
            db.closeDatabase();
        }
        // Some steps left a temporary file of the killed run behind.
        QVERIFY(leftBehind > 0);
    }
};

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], writerOption) == 0)
        return writeStream(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], placeOption) == 0)
        return replaceStream(argv[2], false);
    if (argc >= 3 && std::strcmp(argv[1], restoreOption) == 0)
        return replaceStream(argv[2], true);
    if (argc >= 5 && std::strcmp(argv[1], killedOption) == 0)
        return placeKilled(argv[2], std::strcmp(argv[3], "restore") == 0, std::atoi(argv[4]));
    QCoreApplication app(argc, argv);
    TestDatastoreCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_datastore_crash.moc"
