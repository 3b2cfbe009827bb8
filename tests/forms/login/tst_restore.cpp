// Restoring a backup file: only a sound database that the store reads as it
// is (versions 11 and 12, every table and column, at least one teacher, no
// trigger but the store's own) is taken; it is read byte by byte and checked
// (and converted) on a private copy in the data folder, so nothing is written
// beside it; the live file is kept as one rolling copy, and a refused or
// failed restore leaves the live database as it was, open, and not exported.
#include "logindlgwindow.h"
#include "storefixture.h"
#include "testsupport.h"

#include "console/mainwindow.h"
#include "datastore/databasefiles.h"
#include "datastore/databasepaths.h"
#include "datastore/filesteps.h"
#include "datastore/schema.h"
#include "datastore/welkodatabase.h"
#include "forms/login/confirmdatabaserestoreform.h"
#include "forms/login/databaserestore.h"
#include "forms/login/loginsplashform.h"
#include "forms/platformdialogs.h"
#include "labcontrol/databasedownload.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace logindlg;

namespace {

// The store, except that its next initialisations report failure after
// doing their work, the way opening a file on a failing disk can, or (as a
// ClearingStore) clear the file they find.
class FlakyStore : public ClearingStore
{
public:
    int failingOpens = 0;

    bool initializeDatabase() override
    {
        const bool opened = ClearingStore::initializeDatabase();
        if (failingOpens == 0)
            return opened;
        --failingOpens;
        return false;
    }
};

// The window's store replaced by a flaky one while this lives, on the same
// file; the window's own store opens again afterwards.
class SwappedStore
{
public:
    explicit SwappedStore(MainWindow *window)
        : w(window)
        , real(window->db)
    {
        real->closeDatabase();
        opened = flaky.initializeDatabase();
        w->db = &flaky;
    }
    ~SwappedStore()
    {
        w->db = real;
        flaky.closeDatabase();
        real->initializeDatabase();
    }
    SwappedStore(const SwappedStore &) = delete;
    SwappedStore &operator=(const SwappedStore &) = delete;

    FlakyStore flaky;
    bool opened = false;

private:
    MainWindow *w;
    WelkoDatabase *real;
};

QString dataFile(const char *name)
{
    return databaseFilePath(QLatin1String(name));
}

QStringList namesIn(const QString &file)
{
    QStringList names;
    for (const QVariantList &r : sqlRows(file, QStringLiteral("SELECT name FROM teacher ORDER BY id")))
        names << r.value(0).toString();
    return names;
}

const QStringList liveNames{QStringLiteral("Default Teacher"), QStringLiteral("Live teacher")};

} // namespace

class TestRestore : public QObject
{
    Q_OBJECT

    MainWindow *w = nullptr;
    QTemporaryDir files;
    QStringList chooserCalls;

    QWidget *form() { return startScreen(w)->restoreDialog; }

    void restore(const QString &path)
    {
        platformdialogs::openFileName = [this, path](QWidget *, const QString &caption, const QString &folder,
                                                     const QString &filter) {
            chooserCalls << caption << folder << filter;
            return path;
        };
        form()->show();
        form()->findChild<QPushButton *>(QStringLiteral("restoreButton"))->click();
    }

    // Makes a database file by running statements on a connection of the
    // test's own.
    QString makeDatabase(const QString &name, const QStringList &statements)
    {
        const QString path = files.filePath(name);
        removeSqliteFiles(path);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
            db.setDatabaseName(path);
            if (!db.open())
                return QString();
            for (const QString &s : statements) {
                QSqlQuery q(db);
                if (!q.exec(s))
                    qWarning() << "maker:" << s;
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("maker"));
        return path;
    }

    // A backup as the store writes it, of the given schema version, with the
    // teacher "Backed up"; statements of the schema can be left out and
    // others run after it.
    QString makeBackup(const QString &name, int version, const QStringList &without = {},
                       const QStringList &after = {})
    {
        QStringList statements;
        for (const QString &s : schemaStatements())
            if (!without.contains(s))
                statements << s;
        statements << QStringLiteral("INSERT INTO teacher (name) VALUES ('Backed up');") << after
                   << QStringLiteral("PRAGMA user_version = %1;").arg(version);
        return makeDatabase(name, statements);
    }

    void verifyNothingBeside(const QString &candidate)
    {
        for (const char *companion : {"-wal", "-shm", "-journal"})
            QVERIFY2(!QFile::exists(candidate + QLatin1String(companion)), companion);
    }

    // A copy of a database in write-ahead-log mode taken while its last
    // change is only in its log, the log copied beside it: "Only in the log"
    // is in no file but the log.
    QString makeBackupWithLog(const QString &name)
    {
        const QString source = makeBackup(name + QLatin1String(".source"), 12);
        const QString path = files.filePath(name);
        removeSqliteFiles(path);
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("logger"));
            db.setDatabaseName(source);
            if (db.open()) {
                QSqlQuery q(db);
                ok = q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) && q.next()
                     && q.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"))
                     && q.exec(QStringLiteral("INSERT INTO teacher (name) VALUES ('Only in the log')"))
                     && QFile::copy(source, path)
                     && QFile::copy(source + QLatin1String("-wal"), path + QLatin1String("-wal"));
                q.finish();
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("logger"));
        removeSqliteFiles(source);
        return ok && QFileInfo(path + QLatin1String("-wal")).size() > 0 ? path : QString();
    }

    // Everything that shows a restore reached the live data or the unit.
    void verifyNothingChanged(int refreshes)
    {
        QVERIFY(!form()->isVisible());
        QVERIFY(w->db->database().isOpen());
        QCOMPARE(teacherNames(w), liveNames);
        QCOMPARE(refreshes, 0);
        QVERIFY(QFile::exists(dataFile(LIVE_DATABASE_FILE)));
        // No private copy is left behind.
        QCOMPARE(QDir(QFileInfo(dataFile(LIVE_DATABASE_FILE)).absolutePath()).entryList({QStringLiteral("*.tmp*")}),
                 QStringList());
        QVERIFY(!QFile::exists(dataFile(EXPORT_DATABASE_FILE)));
        QVERIFY(!QFile::exists(dataFile(databaserestore::BEFORE_RESTORE_DATABASE_FILE)));
        // Open and writable.
        w->db->addTeacher(QStringLiteral("Written after"));
        QVERIFY(teacherNamed(w, QStringLiteral("Written after")) != 0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(files.isValid());
        w = makeWindow();
        startScreen(w)->show();
    }
    void cleanupTestCase()
    {
        platformdialogs::restoreDefaults();
        delete w;
    }
    void init()
    {
        chooserCalls.clear();
        resetStore(w);
        w->db->addTeacher(QStringLiteral("Live teacher"));
        QVERIFY(removeSqliteFiles(dataFile(EXPORT_DATABASE_FILE)));
        QVERIFY(removeSqliteFiles(dataFile(databaserestore::BEFORE_RESTORE_DATABASE_FILE)));
    }

    void cancelledDialog_onlyHides()
    {
        restore(QString());
        QCOMPARE(chooserCalls, (QStringList{QStringLiteral("Restore Backup"), QString(), QString()}));
        QVERIFY(!form()->isVisible());
        QVERIFY(teacherNamed(w, QStringLiteral("Live teacher")) != 0);
    }

    void refused_data()
    {
        const QStringList schema = schemaStatements();
        const QString teacherTable = schema.at(0);
        const QString classTable = schema.at(1);
        const QString globalTable = schema.at(6);
        const QString globalRow = schema.at(7);
        const QString view = schema.at(11);

        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("version");
        QTest::addColumn<QStringList>("without");
        QTest::addColumn<QStringList>("after");
        const QStringList none;
        QTest::newRow("missing file") << "missing" << 12 << none << none;
        QTest::newRow("text file") << "text" << 12 << none << none;
        QTest::newRow("empty file") << "empty" << 12 << none << none;
        QTest::newRow("damaged pages") << "damaged" << 12 << none << none;
        QTest::newRow("database without tables") << "sql" << 12 << schema << none;
        QTest::newRow("empty teacher table") << "sql" << 12 << none << QStringList{"DELETE FROM teacher;"};
        QTest::newRow("teacher is a view")
            << "sql" << 12 << QStringList{teacherTable}
            << QStringList{"CREATE VIEW teacher AS SELECT 1 AS id, 'Intruder' AS name, 0 AS global_preset;"};
        QTest::newRow("class is a view")
            << "sql" << 12 << QStringList{classTable}
            << QStringList{"CREATE VIEW class AS SELECT 1 AS id, 'x' AS name, 1 AS teacher, 'music' AS type, 0 AS split;"};
        QTest::newRow("version 5 with a teacher") << "sql" << 5 << none << none;
        QTest::newRow("version 0 with a teacher") << "sql" << 0 << none << none;
        QTest::newRow("version 13 with a teacher") << "sql" << 13 << none << none;
        QTest::newRow("version 12 holding only a teacher table")
            << "sql" << 12 << QStringList(schema.mid(1, 8) + schema.mid(10)) << none;
        QTest::newRow("teacher without global_preset")
            << "sql" << 12 << QStringList{teacherTable}
            << QStringList{"CREATE TABLE teacher (id INTEGER PRIMARY KEY, name TEXT);",
                           "INSERT INTO teacher (name) VALUES ('Old');"};
        QTest::newRow("no station_student view") << "sql" << 12 << QStringList{view} << none;
        QTest::newRow("version 12 without globalsettings") << "sql" << 12 << QStringList{globalTable, globalRow} << none;
        QTest::newRow("version 11, globalsettings of another shape")
            << "sql" << 11 << QStringList{globalTable, globalRow}
            << QStringList{"CREATE TABLE globalsettings (other INTEGER);"};
        // Every table and column is there, but the conversion cannot give
        // the file its global setting.
        QTest::newRow("version 11 whose conversion fails")
            << "sql" << 11 << QStringList{globalTable, globalRow}
            << QStringList{"CREATE TABLE globalsettings (microphone_gain INTEGER DEFAULT 0, other NOT NULL);"};
        // The schema reads well; the station table's pages do not.
        QTest::newRow("station root page claims 0xFFFF cells") << "cells" << 12 << none << none;
        // Triggers would run their SQL inside the store's own statements.
        QTest::newRow("trigger on teacher")
            << "sql" << 12 << none
            << QStringList{"CREATE TRIGGER wipe AFTER UPDATE ON teacher BEGIN DELETE FROM teacher; END;"};
        QTest::newRow("trigger on station")
            << "sql" << 12 << none
            << QStringList{"CREATE TRIGGER wipe AFTER INSERT ON station BEGIN DELETE FROM teacher; END;"};
        QTest::newRow("version 11, trigger on globalsettings")
            << "sql" << 11 << QStringList{globalRow}
            << QStringList{"CREATE TRIGGER wipe AFTER INSERT ON globalsettings BEGIN DELETE FROM teacher; END;"};
        QTest::newRow("the store's trigger, of other SQL")
            << "sql" << 12 << QStringList{schema.at(8)}
            << QStringList{"CREATE TRIGGER create_group_preset AFTER INSERT ON class BEGIN DELETE FROM teacher; END;"};
    }
    void refused()
    {
        QFETCH(QString, kind);
        QFETCH(int, version);
        QFETCH(QStringList, without);
        QFETCH(QStringList, after);
        QString path = files.filePath(QString::number(QTest::currentDataTag() ? qHash(QTest::currentDataTag()) : 0));
        QFile::remove(path);
        if (kind == QLatin1String("text")) {
            QVERIFY(testsupport::writeFile(path, "id,name\n1,Intruder\n"));
        } else if (kind == QLatin1String("empty")) {
            QVERIFY(testsupport::writeFile(path, QByteArray()));
        } else if (kind == QLatin1String("sql") || kind == QLatin1String("damaged") || kind == QLatin1String("cells")) {
            path = makeBackup(QFileInfo(path).fileName(), version, without, after);
            if (kind == QLatin1String("cells")) {
                QVERIFY(setRootPageCellCount(path, QStringLiteral("station"), 0xFFFF));
                QCOMPARE(sqlValue(path, QStringLiteral("SELECT COUNT(*) FROM teacher")).toInt(), 2);
            }
            if (kind == QLatin1String("damaged")) {
                // The station table's page: the teachers still read well.
                QByteArray bytes = testsupport::readFile(path);
                QVERIFY(bytes.size() > 5 * 4096);
                for (int i = 4 * 4096; i < 5 * 4096; i += 3)
                    bytes[i] = char(0x5a);
                QVERIFY(testsupport::writeFile(path, bytes));
            }
        }
        const QByteArray candidate = testsupport::readFile(path);
        QSignalSpy refreshed(w, &MainWindow::teacherRefresh);

        restore(path);

        verifyNothingChanged(refreshed.count());
        // The candidate is only read.
        if (kind == QLatin1String("missing"))
            QVERIFY(!QFile::exists(path));
        else
            QCOMPARE(testsupport::readFile(path), candidate);
        verifyNothingBeside(path);
    }

    void validBackup_replacesTheLiveData()
    {
        const QString backup = files.filePath(QStringLiteral("backup.db"));
        w->db->addTeacher(QStringLiteral("Backed up"));
        w->db->backupDatabaseToFile(backup);
        const QByteArray before = [&] {
            QFile f(backup);
            f.open(QIODevice::ReadOnly);
            return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
        }();
        w->db->addTeacher(QStringLiteral("Added later"));
        QSignalSpy refreshed(w, &MainWindow::teacherRefresh);

        restore(backup);

        QVERIFY(!form()->isVisible());
        QVERIFY(w->db->database().isOpen());
        QCOMPARE(teacherNames(w), (QStringList{QStringLiteral("Default Teacher"), QStringLiteral("Live teacher"),
                                               QStringLiteral("Backed up")}));
        QCOMPARE(refreshed.count(), 1);
        // The live file it replaced is kept, and the restored data went to the unit.
        const QString kept = dataFile(databaserestore::BEFORE_RESTORE_DATABASE_FILE);
        QCOMPARE(namesIn(kept), (liveNames + QStringList{QStringLiteral("Backed up"), QStringLiteral("Added later")}));
        QCOMPARE(namesIn(dataFile(EXPORT_DATABASE_FILE)), teacherNames(w));
        // The live store is usable and the backup file is untouched.
        w->db->addTeacher(QStringLiteral("After restore"));
        QVERIFY(teacherNamed(w, QStringLiteral("After restore")) != 0);
        QFile f(backup);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256), before);
        // The program's own backups carry the write-ahead-log mark; opening
        // one in place would put SQLite's files beside it.
        QCOMPARE(testsupport::readFile(backup).mid(18, 2), QByteArray("\x02\x02", 2));
        verifyNothingBeside(backup);

        // One rolling copy: the next restore keeps what this one put in place.
        const QString second = makeBackup(QStringLiteral("second.db"), 12);
        restore(second);
        QCOMPARE(teacherNames(w), (QStringList{QStringLiteral("Default Teacher"), QStringLiteral("Backed up")}));
        QCOMPARE(namesIn(kept), (QStringList{QStringLiteral("Default Teacher"), QStringLiteral("Live teacher"),
                                             QStringLiteral("Backed up"), QStringLiteral("After restore")}));
        const QStringList keptFiles =
            QDir(QFileInfo(kept).absolutePath()).entryList({QStringLiteral("*before-restore*")}, QDir::Files);
        QCOMPARE(keptFiles, QStringList{QLatin1String(databaserestore::BEFORE_RESTORE_DATABASE_FILE)});
    }

    void version11Backup_isConverted()
    {
        const QString backup = makeBackup(QStringLiteral("v11.db"), 11, schemaStatements().mid(6, 2),
                                          {QStringLiteral("INSERT INTO class (name, teacher) VALUES ('Kept class', 2);")});
        restore(backup);
        QVERIFY(w->db->database().isOpen());
        QCOMPARE(teacherNames(w), (QStringList{QStringLiteral("Default Teacher"), QStringLiteral("Backed up")}));
        QCOMPARE(classNames(w, 2), QStringList{QStringLiteral("Kept class")});
        QCOMPARE(w->db->getMicrophoneGain(), quint8(0));
        QCOMPARE(sqlValue(dataFile(LIVE_DATABASE_FILE), QStringLiteral("PRAGMA user_version")).toInt(), 12);
        QVERIFY(QFile::exists(dataFile(EXPORT_DATABASE_FILE)));
    }

    void restoringTheLiveFileItself_losesNothing()
    {
        // The live file's latest changes still sit in its log beside it.
        w->db->addTeacher(QStringLiteral("Only in the log"));
        restore(databaseFilePath(QStringLiteral("ondrix5.db")));
        QVERIFY(w->db->database().isOpen());
        QVERIFY(teacherNamed(w, QStringLiteral("Only in the log")) != 0);
    }

    // The disk fills while the copy is written: the live database stays
    // open, as it was, and writable.
    void copyOntoAFullDisk_leavesTheLiveStore()
    {
        const QString backup = makeBackup(QStringLiteral("full.db"), 12);
        QSignalSpy refreshed(w, &MainWindow::teacherRefresh);
        {
            testsupport::FileSizeLimit full(0);
            if (!full.isActive())
                QSKIP("no file-size limit on this system");
            restore(backup);
        }
        verifyNothingChanged(refreshed.count());
        QCOMPARE(QDir(QFileInfo(dataFile(LIVE_DATABASE_FILE)).absolutePath()).entryList({QStringLiteral("*.tmp")}),
                 QStringList());
    }

    // The copy passed every check and still does not open, or opens only by
    // being cleared to the default rows (which counts as not opening): the
    // database it replaced goes back, the store opens on it, and nothing is
    // exported, so the default rows go nowhere.
    void copyThatDoesNotOpen_putsThePreviousDatabaseBack_data()
    {
        QTest::addColumn<bool>("clears");
        QTest::newRow("the open fails") << false;
        QTest::newRow("the open clears the copy") << true;
    }

    void copyThatDoesNotOpen_putsThePreviousDatabaseBack()
    {
        QFETCH(bool, clears);
        const QString backup = makeBackup(QStringLiteral("rollback.db"), 12);
        SwappedStore swapped(w);
        QVERIFY(swapped.opened);
        FlakyStore &flaky = swapped.flaky;
        int &opens = clears ? flaky.clearingOpens : flaky.failingOpens;
        opens = 1;
        QSignalSpy refreshed(w, &MainWindow::teacherRefresh);

        restore(backup);

        QCOMPARE(opens, 0);
        QVERIFY(!form()->isVisible());
        QVERIFY(flaky.database().isOpen());
        QCOMPARE(teacherNames(w), liveNames);
        QCOMPARE(refreshed.count(), 0);
        QVERIFY(!QFile::exists(dataFile(EXPORT_DATABASE_FILE)));
        QCOMPARE(namesIn(dataFile(databaserestore::BEFORE_RESTORE_DATABASE_FILE)), liveNames);
        flaky.addTeacher(QStringLiteral("Written after"));
        QVERIFY(teacherNamed(w, QStringLiteral("Written after")) != 0);
    }

    // Only when not even the previous database opens does the program end,
    // still without exporting anything; the teacher's data stays kept.
    void nothingOpens_endsTheProgram()
    {
        const QString backup = makeBackup(QStringLiteral("nothing.db"), 12);
        SwappedStore swapped(w);
        QVERIFY(swapped.opened);
        FlakyStore &flaky = swapped.flaky;
        flaky.failingOpens = 2;

        QTimer::singleShot(0, form(), [this, backup] { restore(backup); });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        guard.start(5000);
        QCOMPARE(QCoreApplication::exec(), 0);

        QCOMPARE(flaky.failingOpens, 0);
        QVERIFY(!QFile::exists(dataFile(EXPORT_DATABASE_FILE)));
        QCOMPARE(namesIn(dataFile(databaserestore::BEFORE_RESTORE_DATABASE_FILE)), liveNames);
        QCOMPARE(namesIn(dataFile(LIVE_DATABASE_FILE)), liveNames);
    }

    // Each file step of a restore fails in turn (alone, or with every step
    // after it as on a disk that has gone): the store is open on one whole
    // database, the old one or the backup, and whatever the live name lost
    // is in the kept copy.
    void everyFailingStep_losesNothing_data()
    {
        QTest::addColumn<bool>("onward");
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"version 12", "version 11, converted on the copy", "with its log beside it"}) {
            QTest::addRow("one step fails, %s", kind) << false << QString::fromLatin1(kind);
            QTest::addRow("every step from there fails, %s", kind) << true << QString::fromLatin1(kind);
        }
    }
    void everyFailingStep_losesNothing()
    {
        QFETCH(bool, onward);
        QFETCH(QString, kind);
        QStringList backupNames{QStringLiteral("Default Teacher"), QStringLiteral("Backed up")};
        QString backup;
        if (kind.startsWith(QLatin1String("version 12"))) {
            backup = makeBackup(QStringLiteral("steps.db"), 12);
        } else if (kind.startsWith(QLatin1String("version 11"))) {
            backup = makeBackup(QStringLiteral("steps11.db"), 11, schemaStatements().mid(6, 2));
        } else {
            backup = makeBackupWithLog(QStringLiteral("stepslog.db"));
            backupNames << QStringLiteral("Only in the log");
        }
        QVERIFY(!backup.isEmpty());
        const QString kept = dataFile(databaserestore::BEFORE_RESTORE_DATABASE_FILE);
        const QString dataFolder = QFileInfo(dataFile(LIVE_DATABASE_FILE)).absolutePath();
        int failures = 0;
        for (int k = 1;; ++k) {
            init();
            for (const QString &left : QDir(dataFolder).entryList({QStringLiteral("*.tmp*")}))
                QVERIFY(QFile::remove(dataFolder + QLatin1Char('/') + left));
            filesteps::failAtStep(k, onward);
            const databaserestore::Outcome outcome = databaserestore::install(backup, *w->db);
            const QString failed = filesteps::failedStep();
            filesteps::failAtStep(0);
            const QByteArray text = QByteArray::number(k) + ": " + failed.toUtf8();
            const char *step = text.constData();

            QVERIFY2(w->db->database().isOpen(), step);
            const QStringList names = teacherNames(w);
            if (failed.isEmpty()) {
                QCOMPARE(outcome, databaserestore::Outcome::Restored);
                QCOMPARE(names, backupNames);
                QCOMPARE(namesIn(kept), liveNames);
                QCOMPARE(sqlValue(dataFile(LIVE_DATABASE_FILE), QStringLiteral("PRAGMA user_version")).toInt(), 12);
                break;
            }
            ++failures;
            QVERIFY2(outcome != databaserestore::Outcome::ReopenFailed, step);
            QVERIFY2(outcome != databaserestore::Outcome::Refused, step);
            if (names == backupNames)
                QVERIFY2(namesIn(kept) == liveNames, step);
            else
                QVERIFY2(names == liveNames, step);
            QCOMPARE(sqlValue(dataFile(LIVE_DATABASE_FILE), QStringLiteral("PRAGMA integrity_check")).toString(),
                     QStringLiteral("ok"));
            // A private copy is left only where removing it was the step that failed.
            if (!onward && !failed.startsWith(QLatin1String("remove")))
                QVERIFY2(QDir(dataFolder).entryList({QStringLiteral("*.tmp*")}).isEmpty(), step);
        }
        QVERIFY(failures >= 8);
    }

    // A backup on a locked USB stick or a read-only share: it is read, and
    // restored, without anything written beside it.
    void backupInAReadOnlyFolder_isRestored()
    {
        const QString folder = files.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(folder));
        const QString backup = folder + QStringLiteral("/backup.db");
        w->db->addTeacher(QStringLiteral("Backed up"));
        w->db->backupDatabaseToFile(backup);
        w->db->deleteTeacher(teacherNamed(w, QStringLiteral("Backed up")));
        const QByteArray candidate = testsupport::readFile(backup);
        QSignalSpy refreshed(w, &MainWindow::teacherRefresh);
        {
            testsupport::ReadOnlyFolder locked(folder);
            if (!locked.isActive())
                QSKIP("no read-only mount can be made here");
            restore(backup);
        }
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(teacherNames(w), liveNames + QStringList{QStringLiteral("Backed up")});
        QCOMPARE(testsupport::readFile(backup), candidate);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"backup.db"});
    }

    // A backup taken together with the log that holds its last change: the
    // change is restored, and the log beside the backup stays as it was.
    void backupWithItsLog_isRestoredWhole()
    {
        const QString backup = makeBackupWithLog(QStringLiteral("logged.db"));
        QVERIFY(!backup.isEmpty());
        const QByteArray log = testsupport::readFile(backup + QLatin1String("-wal"));
        restore(backup);
        QCOMPARE(teacherNames(w), (QStringList{QStringLiteral("Default Teacher"), QStringLiteral("Backed up"),
                                               QStringLiteral("Only in the log")}));
        QCOMPARE(testsupport::readFile(backup + QLatin1String("-wal")), log);
        QVERIFY(!QFile::exists(backup + QLatin1String("-shm")));
    }

    // With no live file there was nothing for this restore to keep: a copy
    // that does not open then brings back no older rolling copy, which holds
    // data the teacher replaced long ago.
    void noLiveFile_failedOpenBringsBackNoOlderCopy_data()
    {
        QTest::addColumn<bool>("clears");
        QTest::newRow("the open fails") << false;
        QTest::newRow("the open clears the copy") << true;
    }
    void noLiveFile_failedOpenBringsBackNoOlderCopy()
    {
        QFETCH(bool, clears);
        const QString backup = makeBackup(QStringLiteral("nolive.db"), 12);
        const QString older = makeBackup(QStringLiteral("older.db"), 12, {}, {"UPDATE teacher SET name = 'Older' WHERE id = 2;"});
        const QString kept = dataFile(databaserestore::BEFORE_RESTORE_DATABASE_FILE);
        QVERIFY(QFile::copy(older, kept));
        SwappedStore swapped(w);
        QVERIFY(swapped.opened);
        FlakyStore &flaky = swapped.flaky;
        flaky.closeDatabase();
        QVERIFY(removeSqliteFiles(dataFile(LIVE_DATABASE_FILE)));
        (clears ? flaky.clearingOpens : flaky.failingOpens) = 1;

        QCOMPARE(databaserestore::install(backup, flaky), databaserestore::Outcome::ReopenFailed);

        QVERIFY(!teacherNames(w).contains(QStringLiteral("Older")));
        QCOMPARE(namesIn(kept), (QStringList{QStringLiteral("Default Teacher"), QStringLiteral("Older")}));
    }

    // The file the user picked is only read, also when its permissions
    // would let the program write.
    void candidate_isOnlyRead()
    {
        const QString path = makeBackup(QStringLiteral("probe.db"), 12);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        const QByteArray candidate = testsupport::readFile(path);
        QCOMPARE(databaserestore::install(path, *w->db), databaserestore::Outcome::Restored);
        QCOMPARE(testsupport::readFile(path), candidate);
        verifyNothingBeside(path);
    }

    // The file dialog is modal, and the link and the transfer go on while it
    // is open: the unit's copy may replace the store, and a first run may
    // log in over the start screen. The backup then replaces nothing: the
    // answer is dropped with one log line, and nothing goes to the unit.
    void restoreAfterTheLessonMovedOn_data()
    {
        QTest::addColumn<bool>("firstRunLogin");
        QTest::addColumn<QString>("why");
        QTest::newRow("the unit's copy placed")
            << false << QStringLiteral("the data store was opened again meanwhile");
        QTest::newRow("the unit's copy placed, a first run logged in")
            << true << QStringLiteral("a teacher logged out or in meanwhile");
    }
    void restoreAfterTheLessonMovedOn()
    {
        QFETCH(bool, firstRunLogin);
        QFETCH(QString, why);
        const QString backup = makeBackup(QStringLiteral("late.db"), 12);
        const QString unit = files.filePath(QStringLiteral("unit.db"));
        w->db->backupDatabaseToFile(unit);
        QVERIFY(sqlExec(unit, {QStringLiteral("UPDATE teacher SET name = 'From the unit' WHERE name = 'Live teacher';")}));
        const QByteArray copy = testsupport::readFile(unit);
        QVERIFY(!copy.isEmpty());
        QSignalSpy refreshed(w, &MainWindow::teacherRefresh);

        const QStringList unitNames{QStringLiteral("Default Teacher"), QStringLiteral("From the unit")};
        bool asked = false;
        platformdialogs::openFileName = [&](QWidget *, const QString &, const QString &, const QString &) {
            asked = true;
            // As an accepted download puts it in place.
            w->db->closeDatabase();
            const DownloadPlacement placed =
                placeDownloadedDatabase(copy, dataFile(LIVE_DATABASE_FILE), dataFile(PREVIOUS_DATABASE_FILE));
            if (!w->db->initializeDatabase() || placed != DownloadPlacement::Placed)
                return QString();
            if (firstRunLogin) {
                startScreen(w)->hide();
                w->loginAsTeacher(1, 1, true);
            }
            return backup;
        };
        form()->show();
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("restore: dropped, ") + why));
        form()->findChild<QPushButton *>(QStringLiteral("restoreButton"))->click();
        QVERIFY(asked);
        startScreen(w)->show();

        QVERIFY(w->db->database().isOpen());
        QCOMPARE(teacherNames(w), unitNames);
        QCOMPARE(refreshed.count(), 0);
        QVERIFY(!QFile::exists(dataFile(EXPORT_DATABASE_FILE)));
        QVERIFY(!QFile::exists(dataFile(databaserestore::BEFORE_RESTORE_DATABASE_FILE)));
        QVERIFY(form()->isHidden());
    }
};

QTEST_MAIN(TestRestore)
#include "tst_restore.moc"
