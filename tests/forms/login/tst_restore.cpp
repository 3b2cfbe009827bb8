// Restoring a backup file: only a sound database that the store reads as it
// is (versions 11 and 12, every table and column, at least one teacher, no
// trigger but the store's own, rows the store reads) is taken; it is read
// byte by byte and checked (and converted, and rebuilt with the store's own
// schema) on a private copy in the data folder, so nothing is written beside
// it; the live file is kept as one rolling copy, and a refused or failed
// restore leaves the live database as it was, open, and not exported.
#include "logindlgwindow.h"
#include "storefixture.h"
#include "testsupport.h"

#include "console/mainwindow.h"
#include "datastore/candidatejudge.h"
#include "datastore/databasecandidate.h"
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
#include "labcontrol/linkrules.h"
#include "ui_loginsplashform.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>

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

// What lies beside a database file under its companions' names, and what
// each holds: a file's bytes, a link's target, or that it is something else.
QStringList besideState(const QString &path)
{
    QStringList state;
    for (const char *companion : {"-wal", "-shm", "-journal"}) {
        const QString beside = path + QLatin1String(companion);
        const QFileInfo info(beside);
        if (info.isSymLink())
            state << companion + QStringLiteral(" links to ") + info.symLinkTarget();
        else if (info.isFile())
            state << companion + QStringLiteral(" holds ")
                         + QString::fromLatin1(QCryptographicHash::hash(testsupport::readFile(beside),
                                                                        QCryptographicHash::Sha256).toHex());
        else if (info.exists())
            state << companion + QStringLiteral(" is no file");
    }
    return state;
}

// Every row of the store's tables but its setting, in the columns the store
// reads, in no particular order: what the tables hold, whatever an index says.
QStringList storeRowsOf(const QString &file)
{
    static const QStringList tables{
        "teacher: id, name, global_preset",
        "class: id, name, teacher, type, split",
        "student: id, name, class",
        "station: id, port, x, y, class, student_0, student_1",
        "group_preset: id, name, class",
        "group_preset_student: id, group_preset, student, index_",
    };
    QStringList out;
    for (const QString &table : tables) {
        const QStringList parts = table.split(QStringLiteral(": "));
        for (const QVariantList &r :
             sqlRows(file, QStringLiteral("SELECT %1 FROM %2 NOT INDEXED").arg(parts.at(1), parts.at(0)))) {
            QStringList cells{parts.at(0)};
            for (const QVariant &v : r)
                cells << (v.isNull() ? QStringLiteral("NULL") : v.toString());
            out << cells.join(QLatin1Char('|'));
        }
    }
    out.sort();
    return out;
}

// Statements that give one of the store's tables another definition,
// keeping its rows and every reference to it.
QStringList remade(const QString &table, const QString &definition)
{
    return {QStringLiteral("PRAGMA legacy_alter_table = ON;"), QStringLiteral("ALTER TABLE %1 RENAME TO was;").arg(table),
            definition, QStringLiteral("INSERT INTO %1 SELECT * FROM was;").arg(table), QStringLiteral("DROP TABLE was;")};
}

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

    // A backup with a log beside it that holds pages of an older state of
    // the same database: the file has the teacher "Newer" and a class of
    // theirs, the log brings back the teacher table from before "Newer".
    QString makeBackupWithStaleLog(const QString &name)
    {
        const QString source = makeBackup(name + QLatin1String(".source"), 12);
        const QString path = files.filePath(name);
        removeSqliteFiles(path);
        QByteArray staleLog;
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("stale"));
            db.setDatabaseName(source);
            if (db.open()) {
                QSqlQuery q(db);
                ok = q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) && q.next()
                     && q.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"))
                     && q.exec(QStringLiteral("UPDATE teacher SET name = 'Older' WHERE id = 2"));
                staleLog = testsupport::readFile(source + QLatin1String("-wal"));
                ok = ok && q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"))
                     && q.exec(QStringLiteral("INSERT INTO teacher (name) VALUES ('Newer')"))
                     && q.exec(QStringLiteral("INSERT INTO class (name, teacher) VALUES ('Newer class', 3)"))
                     && q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
                q.finish();
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("stale"));
        ok = ok && !staleLog.isEmpty() && QFile::copy(source, path)
             && testsupport::writeFile(path + QLatin1String("-wal"), staleLog);
        removeSqliteFiles(source);
        return ok ? path : QString();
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
        // Rows the store cannot read as they are, or that refer to rows
        // that are not there.
        QTest::newRow("a teacher id beyond what the store reads")
            << "sql" << 12 << none << QStringList{"UPDATE teacher SET id = 4294967298 WHERE name = 'Backed up';"};
        QTest::newRow("a student id of 0")
            << "sql" << 12 << none << QStringList{"INSERT INTO student (id, name, class) VALUES (0, 'Nobody', 1);"};
        QTest::newRow("text in an integer column")
            << "sql" << 12 << none << QStringList{"INSERT INTO station (port, x, y, class) VALUES (1, 'left', 0, 1);"};
        QTest::newRow("a fraction in an integer column")
            << "sql" << 12 << none << QStringList{"UPDATE teacher SET global_preset = 0.5;"};
        QTest::newRow("a number beyond what the store reads")
            << "sql" << 12 << none << QStringList{"INSERT INTO station (port, x, y, class) VALUES (1, 3000000000, 0, 1);"};
        QTest::newRow("bytes for a name") << "sql" << 12 << none << QStringList{"UPDATE teacher SET name = x'00ff' WHERE id = 2;"};
        // A row the store adds later would take up what refers to a row
        // that is not there: a new teacher the class, a new class the
        // student, station or preset, a new preset the membership.
        QTest::newRow("a class of a teacher that is not there")
            << "sql" << 12 << none << QStringList{"INSERT INTO class (name, teacher) VALUES ('Orphan', 99);"};
        QTest::newRow("a student of a class that is not there")
            << "sql" << 12 << none << QStringList{"INSERT INTO student (name, class) VALUES ('Orphan', 99);"};
        QTest::newRow("a station of a class that is not there")
            << "sql" << 12 << none
            << QStringList{"INSERT INTO student (name, class) VALUES ('Ann', 1);",
                           "INSERT INTO station (port, x, y, class, student_0, student_1) VALUES (1, 0, 0, 99, 1, 1);"};
        QTest::newRow("a preset of a class that is not there")
            << "sql" << 12 << none << QStringList{"INSERT INTO group_preset (name, class) VALUES ('Orphan', 99);"};
        QTest::newRow("a preset membership of a preset that is not there")
            << "sql" << 12 << none
            << QStringList{"INSERT INTO group_preset_student (group_preset, student, index_) VALUES (99, 1, 1);"};
        const QString textKeys = QStringLiteral(
            "CREATE TABLE group_preset_student (id TEXT PRIMARY KEY, group_preset INTEGER, student INTEGER, index_ INTEGER);");
        QTest::newRow("a preset membership without an id")
            << "sql" << 12 << QStringList{schema.at(5)}
            << QStringList{textKeys, "INSERT INTO group_preset_student (group_preset, student, index_) VALUES (1, 1, 1);"};
        QTest::newRow("two ids that read as one")
            << "sql" << 12 << QStringList{schema.at(5)}
            << QStringList{textKeys, "INSERT INTO group_preset_student VALUES ('1', 1, 1, 1);",
                           "INSERT INTO group_preset_student VALUES ('01', 1, 1, 2);"};
        // Reading it would run the module's code on the file's data.
        QTest::newRow("a virtual table named like a store table")
            << "sql" << 12 << QStringList{schema.at(5)}
            << QStringList{"CREATE VIRTUAL TABLE group_preset_student USING fts5(id, group_preset, student, index_);",
                           "INSERT INTO group_preset_student VALUES (1, 1, 1, 1);"};
        // What lies beside the backup under its log's name.
        QTest::newRow("a log of an older state of the file") << "stale log" << 12 << none << none;
        QTest::newRow("a pipe in the log's place") << "pipe log" << 12 << none << none;
        QTest::newRow("a link to a device in the log's place") << "device log" << 12 << none << none;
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
        } else if (kind == QLatin1String("stale log")) {
            path = makeBackupWithStaleLog(QFileInfo(path).fileName());
            QVERIFY(!path.isEmpty());
        } else if (kind.endsWith(QLatin1String(" log"))) {
            // A file that keeps a log, so that the one beside it is looked at.
            path = makeBackup(QFileInfo(path).fileName(), version, {}, {QStringLiteral("PRAGMA journal_mode = WAL;")});
            QCOMPARE(testsupport::readFile(path).mid(18, 2), QByteArray("\x02\x02", 2));
            const QString log = path + QLatin1String("-wal");
            if (kind == QLatin1String("pipe log"))
                QCOMPARE(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
            else
                QVERIFY(QFile::link(QStringLiteral("/dev/null"), log));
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
        const QStringList beside = besideState(path);
        QSignalSpy refreshed(w, &MainWindow::teacherRefresh);
        // Whoever opens the pipe for reading meets this writer, which ends
        // at once: a restore that opened it would read nothing and go on.
        const QByteArray pipe = QFile::encodeName(path + QLatin1String("-wal"));
        std::thread writer;
        if (kind == QLatin1String("pipe log"))
            writer = std::thread([pipe] {
                const int fd = ::open(pipe.constData(), O_WRONLY);
                if (fd >= 0)
                    ::close(fd);
            });

        restore(path);

        if (writer.joinable()) {
            // The restore never read the pipe: the writer still waits for a reader.
            const int fd = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK);
            writer.join();
            ::close(fd);
        }
        verifyNothingChanged(refreshed.count());
        // The candidate is only read.
        if (kind == QLatin1String("missing"))
            QVERIFY(!QFile::exists(path));
        else
            QCOMPARE(testsupport::readFile(path), candidate);
        QCOMPARE(besideState(path), beside);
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
        const QByteArray candidate = testsupport::readFile(backup);
        restore(backup);
        // Converted on the private copy only.
        QCOMPARE(testsupport::readFile(backup), candidate);
        verifyNothingBeside(backup);
        QVERIFY(w->db->database().isOpen());
        QCOMPARE(teacherNames(w), (QStringList{QStringLiteral("Default Teacher"), QStringLiteral("Backed up")}));
        QCOMPARE(classNames(w, 2), QStringList{QStringLiteral("Kept class")});
        QCOMPARE(w->db->getMicrophoneGain(), quint8(0));
        QCOMPARE(sqlValue(dataFile(LIVE_DATABASE_FILE), QStringLiteral("PRAGMA user_version")).toInt(), 12);
        QVERIFY(QFile::exists(dataFile(EXPORT_DATABASE_FILE)));
    }

    // Whatever else a backup declares, what is placed is the schema a new
    // store creates, holding the backup's rows: constraints, indexes,
    // references and views of the file's own would act inside the store's
    // statements, on the teacher's data. A backup an older console or the
    // unit wrote, with the same tables and columns, keeps every row.
    void placedWithTheStoresSchema_data()
    {
        const QStringList schema = schemaStatements();
        QTest::addColumn<int>("version");
        QTest::addColumn<QStringList>("without");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("names");
        // Rows in every table: a class of "Backed up" (id 2) with a station
        // of two students, and a preset holding one of them.
        const QStringList filled{
            "INSERT INTO class (name, teacher, type, split) VALUES ('Backed up class', 2, 'language', 1);",
            "INSERT INTO student (name, class) VALUES ('Ann', 2);",
            "INSERT INTO student (name, class) VALUES ('Bob', 2);",
            "INSERT INTO station (port, x, y, class, student_0, student_1) VALUES (3, 40, -20, 2, 1, 2);",
            "INSERT INTO group_preset (id, name, class) VALUES (20, 'Saved groups', 2);",
            "INSERT INTO group_preset_student (group_preset, student, index_) VALUES (20, 1, 2);",
            "UPDATE teacher SET global_preset = 1 WHERE id = 2;",
        };
        const QStringList gain{"UPDATE globalsettings SET microphone_gain = 1;"};
        const QStringList none;
        // The names of class 2's stations as the store reads them.
        const QStringList twoNames{"Ann", "Bob"};
        QTest::newRow("the store's own schema") << 12 << none << QStringList(filled + gain) << twoNames;
        QTest::newRow("version 11, converted") << 11 << QStringList(schema.mid(6, 2)) << filled << twoNames;
        QTest::newRow("another writer's spelling and column order")
            << 12 << schema
            << QStringList(QStringList{
                   "CREATE TABLE teacher(name text, id integer primary key, global_preset integer default 0)",
                   "CREATE TABLE class(id integer primary key, teacher integer references teacher(id) on delete cascade, "
                   "name text, type text default 'music', split integer default 0)",
                   "CREATE TABLE student(id integer primary key, class integer references class(id) on delete cascade, "
                   "name text default '')",
                   "CREATE TABLE station(id integer primary key, class integer, port integer, x integer, y integer, "
                   "student_0 integer, student_1 integer)",
                   "CREATE TABLE group_preset(id integer primary key, class integer, name text)",
                   "CREATE TABLE group_preset_student(id integer primary key, student integer, group_preset integer, "
                   "index_ integer)",
                   "CREATE TABLE globalsettings(microphone_gain integer default 1)",
                   "CREATE VIEW station_student AS SELECT station.id AS 'station.id', port, x, y, station.class AS class, "
                   "student_0, student_1, s0.name AS name_0, s1.name AS name_1 FROM station LEFT JOIN student AS s0 "
                   "ON student_0 = s0.id LEFT JOIN student AS s1 ON student_1 = s1.id",
                   "INSERT INTO teacher (id, name) VALUES (1, 'Default Teacher'), (2, 'Backed up')",
                   "INSERT INTO class (id, name, teacher) VALUES (1, 'Default Class', 1)",
                   "INSERT INTO group_preset (name, class) VALUES ('Custom Preset 1', 1)",
                   "INSERT INTO globalsettings DEFAULT VALUES"}
               + filled) << twoNames;
        // Deleting a class would delete the teachers that refer to it.
        QTest::newRow("teachers refer to a class, deleting in cascade")
            << 12 << none
            << QStringList(filled
                           + QStringList{"ALTER TABLE teacher ADD COLUMN class INTEGER REFERENCES class(id) ON DELETE CASCADE;",
                                         "UPDATE teacher SET class = 1;"}) << twoNames;
        const QString view = schema.at(11);
        QTest::newRow("a station_student that never finishes")
            << 12 << QStringList{view}
            << QStringList(filled
                           + QStringList{"CREATE VIEW station_student AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                         "SELECT i + 1 FROM n) SELECT station.id AS 'station.id', port, x, y, class, "
                                         "student_0, student_1, '' AS name_0, '' AS name_1 FROM n, station;"}) << twoNames;
        QTest::newRow("a station_student with the names swapped")
            << 12 << QStringList{view}
            << QStringList(filled
                           + QStringList{QString(view).replace(QStringLiteral("s0.name AS name_0, s1.name AS name_1"),
                                                               QStringLiteral("s1.name AS name_0, s0.name AS name_1"))}) << twoNames;
        QTest::newRow("a check on student names")
            << 12 << none << QStringList(filled + QStringList{"ALTER TABLE student ADD COLUMN c INTEGER CHECK (length(name) < 8);"}) << twoNames;
        QTest::newRow("a unique index") << 12 << none
                                        << QStringList(filled + QStringList{"CREATE UNIQUE INDEX one ON class (teacher);"}) << twoNames;
        QTest::newRow("a unique expression index")
            << 12 << none << QStringList(filled + QStringList{"CREATE UNIQUE INDEX one ON station (class * 0);"}) << twoNames;
        QTest::newRow("a generated column")
            << 12 << none
            << QStringList(filled
                           + QStringList{"ALTER TABLE teacher ADD COLUMN g INTEGER GENERATED ALWAYS AS "
                                         "(nullif(global_preset + id, 2)) VIRTUAL NOT NULL;"}) << twoNames;
        QTest::newRow("a text primary key")
            << 12 << none
            << QStringList(filled
                           + remade(QStringLiteral("teacher"),
                                    QStringLiteral("CREATE TABLE teacher (id TEXT PRIMARY KEY, name TEXT, "
                                                   "global_preset INTEGER DEFAULT 0);"))) << twoNames;
        // SQLite takes a name in any case of its letters.
        QTest::newRow("a table named in capitals")
            << 12 << none
            << QStringList(filled
                           + remade(QStringLiteral("student"),
                                    QStringLiteral("CREATE TABLE STUDENT (ID INTEGER PRIMARY KEY, NAME TEXT, "
                                                   "CLASS INTEGER);"))) << twoNames;
        QTest::newRow("tables, views and indexes of its own")
            << 12 << none
            << QStringList(filled + QStringList{"CREATE TABLE notes (text TEXT);", "INSERT INTO notes VALUES ('x');",
                                                "CREATE VIEW teachers AS SELECT name FROM teacher;",
                                                "CREATE INDEX by_name ON student (name);"}) << twoNames;
        // An index that covers what is read is read in place of its table.
        QTest::newRow("an index that does not agree with its table")
            << 12 << none
            << QStringList(filled
                           + QStringList{"ALTER TABLE teacher ADD COLUMN notes TEXT;",
                                         "UPDATE teacher SET notes = zeroblob(3000);",
                                         "CREATE TABLE other (id INTEGER PRIMARY KEY, name TEXT, global_preset INTEGER);",
                                         "INSERT INTO other VALUES (1, 'Intruder', 0), (2, 'Intruder 2', 1);",
                                         "CREATE INDEX i ON other (name, global_preset);",
                                         "PRAGMA writable_schema = ON;",
                                         "UPDATE sqlite_master SET tbl_name = 'teacher', "
                                         "sql = 'CREATE INDEX i ON teacher (name, global_preset)' WHERE name = 'i';"}) << twoNames;
        QTest::newRow("no row in globalsettings")
            << 12 << none << QStringList(filled + QStringList{"DELETE FROM globalsettings;"}) << twoNames;
        // The store reads a station whose student rows are not there as a
        // station of students without names.
        QTest::newRow("a station whose student rows are not there")
            << 12 << none
            << QStringList(filled
                           + QStringList{"INSERT INTO station (port, x, y, class, student_0, student_1) VALUES (5, 80, 0, 2, 41, 42);",
                                         "INSERT INTO station (port, x, y, class, student_0, student_1) VALUES (6, 120, 0, 2, 1, 43);"})
            << QStringList(twoNames + QStringList{"", "", "Ann", ""});
    }
    void placedWithTheStoresSchema()
    {
        QFETCH(int, version);
        QFETCH(QStringList, without);
        QFETCH(QStringList, after);
        QFETCH(QStringList, names);
        const QString backup = makeBackup(QStringLiteral("schema.db"), version, without, after);
        const QString fresh = makeDatabase(QStringLiteral("fresh.db"), schemaStatements());
        const QString expected = files.filePath(QStringLiteral("expected.db"));
        QFile::remove(expected);
        QVERIFY(QFile::copy(backup, expected));
        const QStringList rows = storeRowsOf(expected);
        QVERIFY(rows.size() >= 10);
        const int gain = sqlValue(expected, QStringLiteral("SELECT microphone_gain FROM globalsettings")).toInt();
        const QByteArray candidate = testsupport::readFile(backup);

        QCOMPARE(databaserestore::install(backup, *w->db), databaserestore::Outcome::Restored);

        const QString live = dataFile(LIVE_DATABASE_FILE);
        QCOMPARE(schemaOf(live), schemaOf(fresh));
        QCOMPARE(storeRowsOf(live), rows);
        QCOMPARE(sqlValue(live, QStringLiteral("SELECT COUNT(*) FROM globalsettings")).toInt(), 1);
        QCOMPARE(testsupport::readFile(backup), candidate);
        verifyNothingBeside(backup);

        // The store reads and writes it as its own.
        QCOMPARE(int(w->db->getMicrophoneGain()), gain);
        QStringList read;
        w->db->forEachStudentStation(2, [&](const StudentStation &s) { read << s.name_0 << s.name_1; });
        QCOMPARE(read, names);
        w->db->setMicrophoneGain(3);
        QCOMPARE(int(w->db->getMicrophoneGain()), 3);
        w->db->setTeacherGlobalPreset(1, true);
        QVERIFY(w->db->getTeacher(1).second.global_preset);
        QVERIFY(w->db->addClass(QStringLiteral("Written after"), 2, QStringLiteral("music"), 0) != 0);
        const int stations = w->db->stationCount();
        w->db->addStudentBox(4, 0, 0, 2);
        QCOMPARE(w->db->stationCount(), stations + 1);
        w->db->addTeacher(QStringLiteral("Written after"));
        QVERIFY(teacherNamed(w, QStringLiteral("Written after")) > 2);
        const QStringList teachers = teacherNames(w);
        w->db->deleteClass(1);
        QCOMPARE(teacherNames(w), teachers);
    }

    // A backup reached through a symbolic link: the log that holds its latest
    // changes lies beside the link's target, where SQLite looks for it.
    void backupThroughALink_bringsItsLog_data()
    {
        QTest::addColumn<bool>("live");
        QTest::newRow("a link to the live file") << true;
        QTest::newRow("a link to a backup in another folder") << false;
    }
    void backupThroughALink_bringsItsLog()
    {
        QFETCH(bool, live);
        QString target;
        if (live) {
            w->db->addTeacher(QStringLiteral("Only in the log"));
            target = dataFile(LIVE_DATABASE_FILE);
        } else {
            QVERIFY(QDir(files.path()).mkpath(QStringLiteral("elsewhere")));
            target = makeBackupWithLog(QStringLiteral("elsewhere/linked.db"));
        }
        QVERIFY(QFileInfo(target + QLatin1String("-wal")).size() > 0);
        const QString link = files.filePath(QStringLiteral("link.db"));
        QFile::remove(link);
        QVERIFY(QFile::link(target, link));
        const QByteArray log = live ? QByteArray() : testsupport::readFile(target + QLatin1String("-wal"));
        const QByteArray file = live ? QByteArray() : testsupport::readFile(target);

        QCOMPARE(databaserestore::install(link, *w->db), databaserestore::Outcome::Restored);

        QVERIFY(teacherNamed(w, QStringLiteral("Only in the log")) != 0);
        if (!live) {
            QCOMPARE(testsupport::readFile(target), file);
            QCOMPARE(testsupport::readFile(target + QLatin1String("-wal")), log);
        }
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
        const QByteArray candidate = testsupport::readFile(backup);
        const QStringList beside = besideState(backup);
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
            // Whatever failed, the backup and its log are as they were.
            QVERIFY2(testsupport::readFile(backup) == candidate, step);
            QVERIFY2(besideState(backup) == beside, step);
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
    // A file whose header says it keeps no write-ahead log is whole
    // without one; a log beside it belongs to another database, here one
    // of another lab, and SQLite would fold it in all the same.
    void aLogBesideAFileThatKeepsNone_isNotRead()
    {
        const QString backup = makeBackup(QStringLiteral("no log kept.db"), 12);
        QCOMPARE(testsupport::readFile(backup).mid(18, 2), QByteArray("\x01\x01", 2));
        const QString other = files.filePath(QStringLiteral("other lab.db"));
        removeSqliteFiles(other);
        bool logged = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            db.setDatabaseName(other);
            if (db.open()) {
                QSqlQuery q(db);
                logged = q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) && q.next()
                         && q.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
                for (const QString &statement : schemaStatements())
                    logged = logged && q.exec(statement);
                logged = logged && q.exec(QStringLiteral("INSERT INTO teacher (name) VALUES ('Other lab')"))
                         && QFile::copy(other + QLatin1String("-wal"), backup + QLatin1String("-wal"));
                q.finish();
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        QVERIFY(logged);
        const QByteArray log = testsupport::readFile(backup + QLatin1String("-wal"));
        QVERIFY(log.size() > 4096);

        restore(backup);

        QCOMPARE(teacherNames(w), (QStringList{QStringLiteral("Default Teacher"), QStringLiteral("Backed up")}));
        QCOMPARE(testsupport::readFile(backup + QLatin1String("-wal")), log);
    }

    // A backup whose tables carry a constraint or a generated column that
    // costs time on every row the check reads: the check stops once its
    // time is out and the backup is refused, however many rows there are.
    // Here the rows would take some five seconds; the time given is a
    // fifth of a second.
    void aCheckThatTakesTooLong_refusesTheBackup_data()
    {
        QTest::addColumn<QString>("costly");
        const QString cost = QStringLiteral("length(printf(''%.*c'', 20000000 + id, ''x''))");
        QTest::newRow("a check") << QStringLiteral("CHECK (%1 > 0)").arg(cost);
        QTest::newRow("a generated column") << QStringLiteral("g INTEGER GENERATED ALWAYS AS (%1) VIRTUAL NOT NULL").arg(cost);
    }
    void aCheckThatTakesTooLong_refusesTheBackup()
    {
        QFETCH(QString, costly);
        const QString backup = makeBackup(
            QStringLiteral("slow.db"), 12, {},
            {QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
                            "INSERT INTO teacher (name) SELECT 'Teacher ' || i FROM n;"),
             // Added to the table's definition once its rows are in, which
             // costs nothing now.
             QStringLiteral("PRAGMA writable_schema = ON;"),
             QStringLiteral("UPDATE sqlite_master SET sql = replace(sql, 'DEFAULT 0)', 'DEFAULT 0, %1)') "
                            "WHERE name = 'teacher';").arg(costly)});
        QVERIFY(sqlValue(backup, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'teacher'"))
                    .toString().contains(QStringLiteral("printf")));
        QSignalSpy refreshed(w, &MainWindow::teacherRefresh);
        const int budget = setCandidateCheckBudget(200);
        QTest::ignoreMessage(QtDebugMsg, "restore: the file is refused: takes too long to check");
        restore(backup);
        setCandidateCheckBudget(budget);
        verifyNothingChanged(refreshed.count());
    }

    // A backup whose check is one step that never ends (SQLite stops a
    // statement only between its steps): a constraint that searches two
    // million characters for a million and one that are not there. Its
    // check is ended when its time is out, and the backup refused; the
    // console's events (its heartbeat, the screen) run on meanwhile, never
    // held up for two seconds.
    void aCheckThatNeverEndsInOneStep_refusesTheBackupWhileTheConsoleRuns()
    {
        const QString backup = makeBackup(
            QStringLiteral("one step.db"), 12, {},
            {QStringLiteral("INSERT INTO teacher (name) VALUES ('Teacher');"),
             QStringLiteral("PRAGMA writable_schema = ON;"),
             QStringLiteral("UPDATE sqlite_master SET sql = replace(sql, 'DEFAULT 0)', 'DEFAULT 0, CHECK (instr("
                            "printf(''%.*c'', 2000000, ''a''), printf(''%.*c'', 1000000, ''a'') || ''b'') = 0))') "
                            "WHERE name = 'teacher';")});
        QVERIFY(sqlValue(backup, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'teacher'"))
                    .toString().contains(QStringLiteral("instr")));
        QSignalSpy refreshed(w, &MainWindow::teacherRefresh);
        const int budget = setCandidateCheckBudget(1000);
        QTest::ignoreMessage(QtDebugMsg, "restore: the file is refused: takes too long to check");
        testsupport::EventLoopGaps gaps;
        restore(backup);
        const qint64 longest = gaps.longestMs();
        setCandidateCheckBudget(budget);
        QVERIFY2(longest < 2000, QByteArray::number(longest).constData());
        verifyNothingChanged(refreshed.count());
    }

    // The console's events run while a backup is checked: one whose form
    // has closed meanwhile (a takeover hides it, say) is not restored.
    void aBackupOvertakenWhileChecked_isNotRestored()
    {
        const QString backup = makeBackup(QStringLiteral("overtaken.db"), 12, {},
                                          {QStringLiteral("INSERT INTO teacher (name) VALUES ('Backed up');")});
        const QString slow = testsupport::slowCandidateChecker(files.path(), 0.5);
        QVERIFY(!slow.isEmpty());
        const QString checker = setCandidateChecker(slow);
        const auto restoreChecker = qScopeGuard([checker] { setCandidateChecker(checker); });
        bool hidden = false;
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            if (candidateBeingJudged() && !hidden) {
                hidden = true;
                form()->hide();
            }
        });
        closer.start(20);
        QSignalSpy refreshed(w, &MainWindow::teacherRefresh);
        QTest::ignoreMessage(QtWarningMsg, "restore: dropped, the form that asked has closed");
        restore(backup);
        QVERIFY(hidden);
        verifyNothingChanged(refreshed.count());
    }

    // A log beside the backup larger than any of the lab's databases (here
    // a sparse one, its own log followed by a hole): not read into memory,
    // and the backup is refused with nothing written.
    void aLogBeyondTheSizeCap_refusesTheBackup()
    {
        const QString backup = makeBackupWithLog(QStringLiteral("large log.db"));
        QVERIFY(!backup.isEmpty());
        QFile log(backup + QLatin1String("-wal"));
        QVERIFY(log.resize(largestCandidate + 1));
        const QByteArray candidate = testsupport::readFile(backup);
        QSignalSpy refreshed(w, &MainWindow::teacherRefresh);
        restore(backup);
        verifyNothingChanged(refreshed.count());
        QCOMPARE(testsupport::readFile(backup), candidate);
        QCOMPARE(log.size(), largestCandidate + 1);
    }

    void backupWithItsLog_isRestoredWhole()
    {
        const QString backup = makeBackupWithLog(QStringLiteral("logged.db"));
        QVERIFY(!backup.isEmpty());
        const QByteArray log = testsupport::readFile(backup + QLatin1String("-wal"));
        const QByteArray candidate = testsupport::readFile(backup);
        restore(backup);
        QCOMPARE(testsupport::readFile(backup), candidate);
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

    // Another console takes the unit over while the file is being chosen,
    // with nobody logged in: the start screen offers to take the unit back,
    // and no lesson ends that the answer could belong to. The backup is
    // restored as the teacher asked.
    void restoreWhileAnotherConsoleTakesTheUnit()
    {
        const QString backup = makeBackup(QStringLiteral("taken.db"), 12);
        LoginSplashForm *splash = startScreen(w);
        splash->ui->stackedWidget->setCurrentWidget(splash->ui->aboutPage);
        QSignalSpy refreshed(w, &MainWindow::teacherRefresh);
        QWidget *offered = nullptr;
        platformdialogs::openFileName = [&](QWidget *, const QString &, const QString &, const QString &) {
            StatePacket unitSays;
            std::memcpy(unitSays.tag, "PVTC", 4);
            unitSays.peerAddress = QHostAddress(QStringLiteral("192.0.2.3")).toIPv4Address();
            unitSays.sequence = w->heardFromUnit().lastTuSequence + 1;
            w->handleStateDatagram(QHostAddress(QStringLiteral("192.0.2.2")).toIPv4Address(),
                                   statelink::StatePort, unitSays.data(), StatePacket::Size);
            offered = splash->ui->stackedWidget->currentWidget();
            return backup;
        };
        form()->show();
        form()->findChild<QPushButton *>(QStringLiteral("restoreButton"))->click();

        QCOMPARE(offered, splash->ui->logoutOtherTeacherPage);
        QCOMPARE(teacherNames(w), (QStringList{QStringLiteral("Default Teacher"), QStringLiteral("Backed up")}));
        QCOMPARE(refreshed.count(), 1);
        QVERIFY(QFile::exists(dataFile(databaserestore::BEFORE_RESTORE_DATABASE_FILE)));
        QVERIFY(form()->isHidden());
        splash->ui->stackedWidget->setCurrentWidget(splash->ui->teacherPage);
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
