/*
 * Qt Test cases for WelkoDatabase, run against real SQLite files in private data folders. Most
 * cases create a DataFolder, may write a prepared file at its live path, call initializeDatabase,
 * and then check the file through separate connections using the helpers sqlValue, sqlRows and
 * dumpTables. Failures are forced by putting folders where files should be, holding locks, filling
 * a small mounted disk, or using the filesteps seam. LogCapture collects logged lines so their
 * text and spacing can be checked. A store must be closed before another one opens. OpenStore
 * closes its store on every exit path.
 */
#include "storefixture.h"
#include "testsupport.h"

#include "datastore/databasecandidate.h"
#include "datastore/databasepaths.h"
#include "datastore/databasefiles.h"
#include "datastore/filesteps.h"
#include "datastore/schema.h"
#include "datastore/welkodatabase.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <functional>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// The content of a newly created database, table by table.
const char *const defaultTables = "class\n"
                                  "  1|Default Class|1|music|0\n"
                                  "globalsettings\n"
                                  "  0\n"
                                  "group_preset\n"
                                  "  1|Custom Preset 1|1\n"
                                  "  2|Custom Preset 2|1\n"
                                  "  3|Custom Preset 3|1\n"
                                  "  4|Custom Preset 4|1\n"
                                  "  5|Custom Preset 5|1\n"
                                  "  6|Custom Preset 6|1\n"
                                  "group_preset_student\n"
                                  "station\n"
                                  "student\n"
                                  "teacher\n"
                                  "  1|Default Teacher|0\n";

// The store with its file in a private data folder, closed at the end.
struct OpenStore
{
    // Members are built in declaration order and destroyed in reverse. So the folder exists before
    // the store opens in it, and it outlives the store's destructor.
    DataFolder folder;
    WelkoDatabase db;
    // Stays false when the folder is invalid. In that case the && below skips initializeDatabase,
    // so no store is opened.
    bool opened = false;

    // Each test checks opened first. A test that goes on after a failed open would be working with
    // a store that has no connection.
    OpenStore() { opened = folder.isValid() && db.initializeDatabase(); }
    // Runs even when a QVERIFY returns early from a test, so no connection stays open into the
    // next test.
    ~OpenStore() { db.closeDatabase(); }
    QString live() const { return folder.livePath(); }
};

// Builds "SELECT COUNT(*) FROM table [WHERE where]" as plain text. For example, count(live,
// "class", "id = 3") runs "SELECT COUNT(*) FROM class WHERE id = 3". An empty where adds no
// clause. Both pieces are pasted into the SQL unbound, so they come only from literals in these
// tests.
int count(const QString &file, const QString &table, const QString &where = QString())
{
    return sqlValue(file, QStringLiteral("SELECT COUNT(*) FROM ") + table
                              + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where))
        .toInt();
}

// Files the tests put at the live path before the store opens it.
enum class Prepared { Missing, Empty, Text, Version0, Version5, Version10, Version11, Version11Broken, Version12, Version12Wal, Version13 };

// Non-empty bytes that are not a database file. startUp expects such a file to be kept aside whole
// and replaced by a new store.
const char *const textContent = "class, teacher\nthis is not a database\n";

// Keeps the schema statements in their order, dropping those equal to any string in dropped. A
// string in dropped that matches no statement changes nothing.
QStringList schemaWithout(const QStringList &dropped)
{
    QStringList out;
    for (const QString &s : schemaStatements())
        if (!dropped.contains(s))
            out << s;
    return out;
}

// Rows added on top of the schema's own default rows. The ids follow from that: the teacher
// becomes 2 and the class 2, and its students Ann and Bob are 1 and 2. Since class 1's six presets
// come first, preset 7 is the new class's first. startUp reads these values back after conversion.
QStringList keptRows()
{
    return {QStringLiteral("INSERT INTO teacher (name, global_preset) VALUES ('Kept Teacher', 1);"),
            QStringLiteral("INSERT INTO class (name, teacher, type, split) VALUES ('Kept Class', 2, 'language', 1);"),
            QStringLiteral("INSERT INTO student (name, class) VALUES ('Ann', 2);"),
            QStringLiteral("INSERT INTO student (name, class) VALUES ('Bob', 2);"),
            QStringLiteral("INSERT INTO station (port, x, y, class, student_0, student_1) VALUES (4, 32, 16, 2, 1, 2);"),
            QStringLiteral("INSERT INTO group_preset_student (group_preset, student, index_) VALUES (7, 1, 3);")};
}

// Writes one of the Prepared files at path and returns whether that succeeded. Missing writes
// nothing and still returns true.
bool prepare(const QString &path, Prepared kind)
{
    // Schema statements 6 and 7 are the two that the version-11 cases leave out. The conversion to
    // version 12 is then expected to add them back.
    const QString globalTable = schemaStatements().at(6);
    const QString globalRow = schemaStatements().at(7);
    auto versioned = [&](int version, const QStringList &schema) {
        return sqlExec(path, schema + keptRows() + QStringList{QStringLiteral("PRAGMA user_version = %1").arg(version)});
    };
    switch (kind) {
    case Prepared::Missing:
        return true;
    case Prepared::Empty:
    case Prepared::Text: {
        QFile f(path);
        // Opening for writing makes a zero-byte file. For Empty, the || short-circuits before the
        // write. For Text, the write must put at least one byte.
        return f.open(QIODevice::WriteOnly) && (kind == Prepared::Empty || f.write(textContent) > 0);
    }
    case Prepared::Version0:
        return versioned(0, schemaStatements());
    case Prepared::Version5:
        return versioned(5, schemaStatements());
    case Prepared::Version10:
        return versioned(10, schemaStatements());
    case Prepared::Version11:
        // The full schema without the two globalsettings statements. startUp expects the
        // conversion to keep every kept row and add the settings row with gain 0.
        return versioned(11, schemaWithout({globalTable, globalRow}));
    // The && below also makes prepare fail if sqlExec leaves a log at path. The case then matches
    // a store that has closed cleanly.
    case Prepared::Version11Broken:
        // A globalsettings table of another shape: the conversion's insert fails.
        return versioned(11, schemaWithout({globalTable, globalRow})
                                 + QStringList{QStringLiteral("CREATE TABLE globalsettings (other INTEGER);")});
    case Prepared::Version12:
        return versioned(12, schemaStatements());
    case Prepared::Version12Wal:
        // As the store leaves it when it closes: the log folded in and gone,
        // the file marked as one that keeps a log.
        return versioned(12, schemaStatements() + QStringList{QStringLiteral("PRAGMA journal_mode = WAL")})
            && !QFile::exists(path + QStringLiteral("-wal"));
    case Prepared::Version13:
        return versioned(13, schemaStatements());
    }
    // Reached only for a value outside the enumeration, which counts as a failed preparation.
    return false;
}

// prepare(), with nothing but the file left at path.
bool prepareAlone(const QString &path, Prepared kind)
{
    // Also fails when a -wal, -shm or -journal file is left beside the file. The bytes read or
    // copied from path are then the whole database.
    return prepare(path, kind) && !QFile::exists(path + QStringLiteral("-wal"))
        && !QFile::exists(path + QStringLiteral("-shm")) && !QFile::exists(path + QStringLiteral("-journal"));
}

// The files of the data folder kept aside under a date.
QStringList keptAside(const DataFolder &folder)
{
    // Matches the prefix only. This is looser than startUp's full name pattern, so any set-aside
    // file of any form counts.
    return folder.files().filter(QRegularExpression(QStringLiteral("^ondrix5-old-")));
}

// Every message logged while it lives, passed on to the handler before it.
class LogCapture
{
public:
    // Clearing the static list means only messages logged since the newest capture are kept.
    LogCapture()
    {
        lines.clear();
        // The earlier handler is kept so every message can still be passed on to it, and so it can
        // be put back at the end.
        previous = qInstallMessageHandler(&LogCapture::record);
    }
    // Restores the handler that was active when this capture began.
    ~LogCapture() { qInstallMessageHandler(previous); }
    // Copying is deleted because a second destructor would install the saved handler a second
    // time.
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Static because a message handler is a plain function pointer with no object. For the same
    // reason, only one capture at a time gives a meaningful list.
    static QStringList lines;

    // Lines with two blanks in a row between their items (quoted values, which
    // come from the SQL layer, are not looked into).
    static QStringList badlySpaced()
    {
        // Matches a double-quoted text with backslash escapes. Each match is replaced by an empty
        // pair of quotes, so `name: "a  b" ,` becomes `name: "" ,` and the two blanks inside the
        // quotes are not counted.
        static const QRegularExpression quoted(QStringLiteral("\"(?:[^\"\\\\]|\\\\.)*\""));
        QStringList bad;
        for (const QString &line : qAsConst(lines))
            if (QString(line).replace(quoted, QStringLiteral("\"\"")).contains(QLatin1String("  ")))
                bad << line;
        return bad;
    }

private:
    // Records the text and then forwards it. The earlier handler, such as the test framework's,
    // still sees every message, including those that ignoreMessage expects.
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        lines << text;
        previous(type, context, text);
    }
    static QtMessageHandler previous;
};
// Static members defined once. previous starts null until a capture is constructed.
QStringList LogCapture::lines;
QtMessageHandler LogCapture::previous = nullptr;

} // namespace

// Registers the types so they can be data-table columns read with QFETCH, and values compared with
// QCOMPARE.
Q_DECLARE_METATYPE(Prepared)
Q_DECLARE_METATYPE(CandidateCheck)

class TestDatastore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The application name is a folder in the live path, as firstStartCreatesDefaultRows
        // checks. It must be set before any DataFolder or store computes its paths.
        QCoreApplication::setApplicationName(QStringLiteral("TARVO ONDRIX5"));
    }

    // --- Opening ----------------------------------------------------------

    void firstStartCreatesDefaultRows()
    {
        // Opens a fresh folder with no file at the live path, so the store must create its default
        // rows.
        OpenStore s;
        QVERIFY(s.opened);
        QVERIFY(QFile::exists(s.live()));
        QCOMPARE(s.live(), QDir(s.folder.root()).filePath(QStringLiteral("TARVO ONDRIX5/ondrix5.db")));
        // dumpTables of a new store must match the default table text exactly, row order included.
        QCOMPARE(dumpTables(s.live()), QString::fromLatin1(defaultTables));
        QCOMPARE(sqlValue(s.live(), QStringLiteral("PRAGMA user_version")).toInt(), 12);
        QCOMPARE(sqlValue(s.live(), QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        // In SQLite, auto_vacuum 1 is FULL, so pages freed by deletes are returned when a
        // transaction commits.
        QCOMPARE(sqlValue(s.live(), QStringLiteral("PRAGMA auto_vacuum")).toInt(), 1);
        QCOMPARE(s.db.stationCount(), 0);
        // Zero comes from the default globalsettings row. getMicrophoneGain reports 1 only when
        // its query fails, as microphoneGain shows.
        QCOMPARE(s.db.getMicrophoneGain(), quint8(0));
    }

    // The schema as SQLite keeps it in the file: other copies of this file
    // (the Teacher Unit's, users' backups) must read the same.
    void schemaIsTheFileFormat()
    {
        OpenStore s;
        QVERIFY(s.opened);
        // Sorting by type and then name fixes the order: tables alphabetically, then the trigger,
        // then the view, matching the list below.
        const Rows master = sqlRows(s.live(), QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name"));
        const Rows expected{
            row({"table", "class", "class", "CREATE TABLE class (id INTEGER PRIMARY KEY, name TEXT, teacher INTEGER, type TEXT DEFAULT 'music', split INTEGER DEFAULT 0, FOREIGN KEY(teacher) REFERENCES teacher(id) ON DELETE CASCADE)"}),
            row({"table", "globalsettings", "globalsettings", "CREATE TABLE globalsettings (microphone_gain INTEGER DEFAULT 0)"}),
            row({"table", "group_preset", "group_preset", "CREATE TABLE group_preset (id INTEGER PRIMARY KEY, name TEXT, class INTEGER, FOREIGN KEY(class) REFERENCES class(id) ON DELETE CASCADE)"}),
            row({"table", "group_preset_student", "group_preset_student", "CREATE TABLE group_preset_student (id INTEGER PRIMARY KEY, group_preset INTEGER, student INTEGER, index_ INTEGER, FOREIGN KEY(group_preset) REFERENCES group_preset(id) ON DELETE CASCADE)"}),
            row({"table", "station", "station", "CREATE TABLE station (id INTEGER PRIMARY KEY, port INTEGER, x INTEGER, y INTEGER, class INTEGER, student_0 INTEGER, student_1 INTEGER, FOREIGN KEY(class) REFERENCES class(id) ON DELETE CASCADE, FOREIGN KEY(student_0) REFERENCES student(id) ON DELETE CASCADE, FOREIGN KEY(student_1) REFERENCES student(id) ON DELETE CASCADE)"}),
            row({"table", "student", "student", "CREATE TABLE student (id INTEGER PRIMARY KEY, name TEXT DEFAULT '', class INTEGER, FOREIGN KEY(class) REFERENCES class(id) ON DELETE CASCADE)"}),
            row({"table", "teacher", "teacher", "CREATE TABLE teacher (id INTEGER PRIMARY KEY, name TEXT, global_preset INTEGER DEFAULT 0)"}),
            row({"trigger", "create_group_preset", "class",
                 "CREATE TRIGGER create_group_preset AFTER INSERT ON class BEGIN \n"
                 "  INSERT INTO group_preset (name, class) VALUES ('Custom Preset 1', new.id);\n"
                 "  INSERT INTO group_preset (name, class) VALUES ('Custom Preset 2', new.id);\n"
                 "  INSERT INTO group_preset (name, class) VALUES ('Custom Preset 3', new.id);\n"
                 "  INSERT INTO group_preset (name, class) VALUES ('Custom Preset 4', new.id);\n"
                 "  INSERT INTO group_preset (name, class) VALUES ('Custom Preset 5', new.id);\n"
                 "  INSERT INTO group_preset (name, class) VALUES ('Custom Preset 6', new.id);\n"
                 "END"}),
            row({"view", "station_student", "station_student", "CREATE VIEW station_student AS SELECT station.id AS 'station.id', port, x, y, station.class AS class, student_0, student_1, s0.name AS name_0, s1.name AS name_1 FROM station LEFT OUTER JOIN student AS s0 ON student_0 = s0.id LEFT OUTER JOIN student AS s1 ON student_1 = s1.id"}),
        };
        // Sizes are compared first, so the at() calls in the loop stay in range.
        QCOMPARE(master.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(master.at(i).size(), 4);
            for (int c = 0; c < 4; ++c)
                QCOMPARE(master.at(i).at(c).toString(), expected.at(i).at(c).toString());
        }
    }

    void startUp_data()
    {
        // keepsRows is true only for versions 11 and 12, which are opened in place. A missing or
        // empty file gets a new store with nothing to keep. Every other file, including the newer
        // version 13 and a version 11 whose conversion fails, is expected to be kept aside and
        // replaced.
        QTest::addColumn<Prepared>("kind");
        QTest::addColumn<bool>("keepsRows");
        QTest::addColumn<bool>("keptAside");

        QTest::newRow("missing file") << Prepared::Missing << false << false;
        QTest::newRow("empty file") << Prepared::Empty << false << false;
        QTest::newRow("text file") << Prepared::Text << false << true;
        QTest::newRow("version 0") << Prepared::Version0 << false << true;
        QTest::newRow("version 5") << Prepared::Version5 << false << true;
        QTest::newRow("version 10") << Prepared::Version10 << false << true;
        QTest::newRow("version 11") << Prepared::Version11 << true << false;
        QTest::newRow("version 11, conversion fails") << Prepared::Version11Broken << false << true;
        QTest::newRow("version 12") << Prepared::Version12 << true << false;
        QTest::newRow("version 13") << Prepared::Version13 << false << true;
    }
    // Reads the data row, prepares the file, opens a store, and checks both the rows and the files
    // left in the folder.
    void startUp()
    {
        QFETCH(Prepared, kind);
        QFETCH(bool, keepsRows);
        QFETCH(bool, keptAside);

        DataFolder folder;
        const QString live = folder.livePath();
        QVERIFY(prepare(live, kind));
        // Stays empty when there is no file. Otherwise it holds the exact bytes found, which are
        // compared with the set-aside copy later.
        QByteArray before;
        if (QFile::exists(live)) {
            QFile f(live);
            QVERIFY(f.open(QIODevice::ReadOnly));
            before = f.readAll();
        }

        WelkoDatabase db;
        QVERIFY(db.initializeDatabase());
        // Every case ends at version 12, whether the file was kept, converted or made new.
        QCOMPARE(sqlValue(live, QStringLiteral("PRAGMA user_version")).toInt(), 12);
        // foreign_key_check returns no rows when every reference holds, so the first value read is
        // an empty QVariant.
        QCOMPARE(sqlValue(live, QStringLiteral("PRAGMA foreign_key_check")), QVariant());
        QCOMPARE(sqlValue(live, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));

        // These are the keptRows values with the schema's defaults before them.
        if (keepsRows) {
            QCOMPARE(sqlRows(live, QStringLiteral("SELECT id, name, global_preset FROM teacher")),
                     Rows({row({1, "Default Teacher", 0}), row({2, "Kept Teacher", 1})}));
            QCOMPARE(sqlRows(live, QStringLiteral("SELECT id, name, teacher, type, split FROM class")),
                     Rows({row({1, "Default Class", 1, "music", 0}), row({2, "Kept Class", 2, "language", 1})}));
            // Twelve presets means six each for class 1 and Kept Class.
            QCOMPARE(count(live, QStringLiteral("group_preset")), 12);
            // The station row as inserted: id 1, port 4, at 32 by 16, class 2, students 1 and 2.
            QCOMPARE(sqlRows(live, QStringLiteral("SELECT * FROM station")), Rows({row({1, 4, 32, 16, 2, 1, 2})}));
            QCOMPARE(sqlRows(live, QStringLiteral("SELECT name FROM student")), Rows({row({"Ann"}), row({"Bob"})}));
            QCOMPARE(sqlRows(live, QStringLiteral("SELECT * FROM group_preset_student")), Rows({row({1, 7, 1, 3})}));
            // For version 11 this row exists only because the conversion added it.
            QCOMPARE(sqlRows(live, QStringLiteral("SELECT microphone_gain FROM globalsettings")), Rows({row({0})}));
        } else {
            QCOMPARE(dumpTables(live), QString::fromLatin1(defaultTables));
        }

        // What the start found at the path is either still there or kept
        // aside whole; nothing else is left in the folder.
        QStringList aside = folder.files().filter(QRegularExpression(QStringLiteral("^ondrix5-old-\\d{8}-\\d{6}\\.db$")));
        // The pattern above requires "ondrix5-old-", then eight digits, a dash, six digits and
        // ".db". At most one such file may exist, and only where the row expects one.
        QCOMPARE(aside.size(), keptAside ? 1 : 0);
        if (keptAside) {
            QFile f(QDir(folder.dataPath()).filePath(aside.first()));
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Identical bytes: the file was moved aside whole, not converted or tuned first.
            QCOMPARE(f.readAll(), before);
        }
        // Closed before listing. With the store open, its -wal and -shm files would also be in the
        // folder, as restartKeepsEverything shows.
        db.closeDatabase();
        QStringList expectedFiles = QStringList{QStringLiteral("ondrix5.db")} + aside;
        // Sorted to match the order of folder.files(). "ondrix5-old-…" comes before "ondrix5.db"
        // because '-' sorts before '.'.
        expectedFiles.sort();
        QCOMPARE(folder.files(), expectedFiles);
    }

    // A maintainer adds a version as schema.h says (a new version, its
    // conversion, the new store's statements): the teacher's database and a
    // copy from outside (a backup, the unit's copy) of the versions before
    // it convert to it alike, on the one road, and nothing is set aside.
    void nextVersionConvertsTheLiveFileAndACopyAlike_data()
    {
        QTest::addColumn<Prepared>("kind");
        QTest::newRow("version 11") << Prepared::Version11;
        QTest::newRow("version 12") << Prepared::Version12;
    }
    void nextVersionConvertsTheLiveFileAndACopyAlike()
    {
        QFETCH(Prepared, kind);
        // A scope guard. The constructor adds a version, and the destructor removes it even when a
        // QVERIFY returns early. Later cases therefore see the unchanged schema.
        struct NextVersion
        {
            NextVersion()
            {
                schematest::addNextVersion({QStringLiteral("CREATE TABLE next_only (id INTEGER PRIMARY KEY, note TEXT);")});
            }
            ~NextVersion() { schematest::removeAddedVersions(); }
        };
        DataFolder folder;
        const QString live = folder.livePath();
        // A lone file, so QFile::copy takes the whole database with no log left beside it.
        QVERIFY(prepareAlone(live, kind));
        const QString copy = QDir(folder.root()).filePath(QStringLiteral("backup.db"));
        // The copy is taken before the guard exists, so it is still at the old version.
        QVERIFY(QFile::copy(live, copy));
        const NextVersion next;
        // New stores are checked to be at version 12 elsewhere, so USER_VERSION is 12 here and the
        // target version is 13.
        const int version = USER_VERSION + 1;
        QCOMPARE(schemaVersion(), version);

        WelkoDatabase db;
        QVERIFY(db.initializeDatabase());
        // The live file was converted in place, not cleared and made new.
        QVERIFY(!db.clearedOnLastOpen());
        db.closeDatabase();
        // The outside copy goes through prepareCandidate for a restore. It must come out Usable
        // and be converted by the same steps as the live file.
        QCOMPARE(prepareCandidate(copy, CandidateUse::Restore), CandidateCheck::Usable);
        for (const QString &file : {live, copy}) {
            QCOMPARE(sqlValue(file, QStringLiteral("PRAGMA user_version")).toInt(), version);
            QCOMPARE(sqlValue(file, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'next_only'")).toInt(), 1);
            QCOMPARE(sqlValue(file, QStringLiteral("SELECT name FROM teacher WHERE id = 2")).toString(), QStringLiteral("Kept Teacher"));
            QCOMPARE(sqlRows(file, QStringLiteral("SELECT microphone_gain FROM globalsettings")), Rows({row({0})}));
        }
        QCOMPARE(keptAside(folder), QStringList());

        // The converted copy placed as the live file opens as it is.
        QVERIFY(saveDatabaseFile(live, testsupport::readFile(copy)));
        // The converted copy's bytes now sit at the live path while the store is closed. Reopening
        // must take them as current, with no further conversion and nothing set aside.
        QVERIFY(db.initializeDatabase());
        QVERIFY(!db.clearedOnLastOpen());
        QCOMPARE(db.getTeacher(2).second.name, QStringLiteral("Kept Teacher"));
        db.closeDatabase();
        QCOMPARE(keptAside(folder), QStringList());

        // And a new store is of the next version.
        DataFolder fresh;
        // The checks read the newest folder's live path, so the store opened here is expected to
        // be created there, at the added version.
        WelkoDatabase made;
        QVERIFY(made.initializeDatabase());
        made.closeDatabase();
        QCOMPARE(sqlValue(fresh.livePath(), QStringLiteral("PRAGMA user_version")).toInt(), version);
        QCOMPARE(sqlValue(fresh.livePath(), QStringLiteral("SELECT count(*) FROM next_only")).toInt(), 0);
    }

    void restartKeepsEverything()
    {
        OpenStore s;
        QVERIFY(s.opened);
        s.db.addTeacher(QStringLiteral("Eve"));
        // A station on port 3 at 10 by 20 in class 1. This adds a station row and two student rows
        // that must survive the restart.
        s.db.addStudentBox(3, 10, 20, 1);
        s.db.setMicrophoneGain(1);
        const QString before = dumpTables(s.live());
        // The same object is closed and reopened, so the check also covers reopening a store that
        // has been closed.
        s.db.closeDatabase();
        QVERIFY(s.db.initializeDatabase());
        QCOMPARE(dumpTables(s.live()), before);
        // After reopening in WAL mode, the shared-memory index and the log sit beside the file.
        QCOMPARE(s.folder.files(), QStringList{QStringLiteral("ondrix5.db")} << QStringLiteral("ondrix5.db-shm")
                                                                          << QStringLiteral("ondrix5.db-wal"));
    }

    // A file that cannot be taken away is not written over.
    void clearingThatCannotRemoveFails()
    {
        DataFolder folder;
        const QString live = folder.livePath();
        QVERIFY(prepare(live, Prepared::Version5));
        // A non-empty folder named like the file's shared-memory index cannot be removed as a
        // file. Clearing the version-5 file therefore cannot complete.
        QVERIFY(QDir().mkpath(live + QStringLiteral("-shm/blocked")));
        WelkoDatabase db;
        // The file-removal warning comes before the store's own. Both are expected, and either one
        // missing fails the case.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("failed to remove file")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not take the old database file away")));
        QVERIFY(!db.initializeDatabase());
        // The version and the kept teacher are unchanged. The file was neither cleared, nor
        // converted, nor kept aside.
        QCOMPARE(sqlValue(live, QStringLiteral("PRAGMA user_version")).toInt(), 5);
        QCOMPARE(sqlValue(live, QStringLiteral("SELECT name FROM teacher WHERE id = 2")).toString(),
                 QStringLiteral("Kept Teacher"));
        // Not even tuned: the file is as it was.
        QCOMPARE(sqlValue(live, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("delete"));
    }

    // A file this start cannot read (a companion SQLite cannot make or open,
    // a lock another program holds) may well hold the teacher's data: it is
    // not taken for an empty store. It stays where it is, untouched, the
    // failure is told, and the open fails; the next start that can read it
    // finds everything in it.
    void unreadableFileIsLeftInPlace_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("its index cannot be made in a read-only folder") << QStringLiteral("read-only");
        QTest::newRow("its log cannot be opened") << QStringLiteral("log");
        QTest::newRow("locked by another program") << QStringLiteral("lock");
    }
    // Sets up one obstacle, checks that the open fails and leaves the file untouched, then removes
    // the obstacle and checks that the next open finds the data.
    void unreadableFileIsLeftInPlace()
    {
        QFETCH(QString, obstacle);
        DataFolder folder;
        const QString live = folder.livePath();
        const bool locked = obstacle == QLatin1String("lock");
        // In WAL mode SQLite treats BEGIN EXCLUSIVE like BEGIN IMMEDIATE, and readers go on. So
        // the lock case uses a rollback-journal file, where the lock blocks them. The other cases
        // need a WAL file, whose index and log must be made or opened.
        QVERIFY(prepareAlone(live, locked ? Prepared::Version12 : Prepared::Version12Wal));
        const QByteArray before = testsupport::readFile(live);
        const QString locker = QStringLiteral("locker");
        // Held in a unique_ptr, so leaving by QSKIP or a failed QVERIFY still drops the read-only
        // state.
        std::unique_ptr<testsupport::ReadOnlyFolder> readOnly;
        if (locked) {
            // A second connection, under its own name, holds the file while the store tries to
            // open it.
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), locker);
            other.setDatabaseName(live);
            QVERIFY(other.open());
            // The exclusive lock lasts until this connection closes, which happens in the clean-up
            // below.
            QVERIFY(QSqlQuery(other).exec(QStringLiteral("BEGIN EXCLUSIVE")));
        } else if (obstacle == QLatin1String("log")) {
            // A folder where the log file should be. The log cannot be opened, but the database
            // file itself is readable.
            QVERIFY(QDir().mkpath(live + QStringLiteral("-wal/in the way")));
        } else {
            readOnly.reset(new testsupport::ReadOnlyFolder(folder.dataPath()));
            if (!readOnly->isActive())
                QSKIP("no read-only folder can be made here");
        }

        WelkoDatabase db;
        {
            // Scoped, so the earlier message handler is back before the checks that follow.
            LogCapture log;
            QVERIFY(!db.initializeDatabase());
            // The capture must hold no "clearing existing data" line: the store never started to
            // clear the file. On failure, the captured lines are printed.
            QVERIFY2(log.lines.filter(QStringLiteral("clearing existing data")).isEmpty(), qPrintable(log.lines.join('\n')));
            // Exactly one line, naming the escaped path and any reason after the colon. This is
            // how the failure is told.
            QCOMPARE(log.lines.filter(QRegularExpression(QStringLiteral("^database initialization: could not read the database \\{ \"%1\" \\}: .+, leaving it untouched$")
                                                             .arg(QRegularExpression::escape(live)))).size(), 1);
        }
        // A failed open leaves no open connection behind.
        QVERIFY(!db.database().isOpen());
        QCOMPARE(testsupport::readFile(live), before);
        QCOMPARE(keptAside(folder), QStringList());

        // Removes the obstacle. The lock's connection is closed and its name removed; the log's
        // place is cleared.
        if (locked) {
            QSqlDatabase::database(locker).close();
            QSqlDatabase::removeDatabase(locker);
        } else if (obstacle == QLatin1String("log")) {
            QVERIFY(QDir(live + QStringLiteral("-wal")).removeRecursively());
        }
        // Dropping the guard ends the read-only state before the retry.
        readOnly.reset();
        // The same object that failed now opens. The data is read as it was, not cleared.
        QVERIFY(db.initializeDatabase());
        QVERIFY(!db.clearedOnLastOpen());
        QCOMPARE(db.getTeacher(2).second.name, QStringLiteral("Kept Teacher"));
        db.closeDatabase();
        QCOMPARE(sqlValue(live, QStringLiteral("PRAGMA user_version")).toInt(), 12);
    }

    // The same on a disk that is full to the last block, as a real one is:
    // the file is read, but SQLite cannot make the index of its log, or the
    // conversion of an older file cannot be written. Once there is room again
    // the teacher's data is where it was.
    void fullDiskLeavesTheFileInPlace_data()
    {
        QTest::addColumn<Prepared>("kind");
        QTest::newRow("write-ahead log, its index cannot be made") << Prepared::Version12Wal;
        QTest::newRow("version 11, its conversion cannot be written") << Prepared::Version11;
    }
    void fullDiskLeavesTheFileInPlace()
    {
        QFETCH(Prepared, kind);
        DataFolder folder;
        QVERIFY(folder.isValid());
        // A file system of 512 * 1024 = 524288 bytes mounted at the folder root. Filling it leaves
        // no free block.
        testsupport::SmallDisk disk(folder.root(), 512 * 1024);
        if (!disk.isActive())
            QSKIP("no file system of its own can be mounted here");
        const QString live = folder.livePath();
        // The file is written while there is still room, and must be a lone file so its bytes can
        // be compared.
        QVERIFY(prepareAlone(live, kind));
        const QByteArray before = testsupport::readFile(live);
        // A non-empty file, so the byte comparison after the failed open proves something.
        QVERIFY(!before.isEmpty());
        QVERIFY(disk.fill());

        WelkoDatabase db;
        {
            LogCapture log;
            QVERIFY(!db.initializeDatabase());
            QVERIFY2(log.lines.filter(QStringLiteral("clearing existing data")).isEmpty(), qPrintable(log.lines.join('\n')));
            // Exactly one "leaving it untouched" line, whichever step ran out of room.
            QCOMPARE(log.lines.filter(QRegularExpression(QStringLiteral(", leaving it untouched$"))).size(), 1);
        }
        QCOMPARE(testsupport::readFile(live), before);
        QCOMPARE(keptAside(folder), QStringList());

        // makeRoom with no argument gives room back. The same object then opens, and converts the
        // version-11 case to 12.
        QVERIFY(disk.makeRoom());
        QVERIFY(db.initializeDatabase());
        QVERIFY(!db.clearedOnLastOpen());
        QCOMPARE(db.getTeacher(2).second.name, QStringLiteral("Kept Teacher"));
        // Zero is the gain in the settings row, which the conversion adds for the version-11 case.
        QCOMPARE(db.getMicrophoneGain(), quint8(0));
        db.closeDatabase();
        QCOMPARE(sqlValue(live, QStringLiteral("PRAGMA user_version")).toInt(), 12);
        QCOMPARE(sqlValue(live, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    }

    // A new store on a disk that fills up somewhere in its making, its
    // version last: each start either makes the whole store or fails, and
    // a failed one leaves nothing behind. A start that went on with a store
    // whose version was not written would have the next start take it for
    // one of another version and set the teacher's data aside.
    void newStoreOnAFillingDisk_isWholeOrAFailedStart()
    {
        DataFolder folder;
        QVERIFY(folder.isValid());
        testsupport::SmallDisk disk(folder.root(), 512 * 1024);
        if (!disk.isActive())
            QSKIP("no file system of its own can be mounted here");
        const QString live = folder.livePath();
        // Counts rounds in which the start failed for lack of room.
        int failedStarts = 0;
        // Round n leaves n pages free, from zero upward, until a start succeeds. For example, 3
        // pages gives 3 * 4096 = 12288 free bytes.
        for (int pages = 0;; ++pages) {
            // 128 pages of 4096 bytes fill the whole disk, so the store must succeed before that.
            QVERIFY(pages < 128);
            const QByteArray step = "with " + QByteArray::number(pages) + " pages free";
            QVERIFY(disk.fill());
            QVERIFY(disk.makeRoom(pages * 4096));
            bool opened = false;
            {
                WelkoDatabase db;
                opened = db.initializeDatabase();
                // Closed whether or not the open succeeded, so the next round begins with no open
                // connection.
                db.closeDatabase();
            }
            QVERIFY(disk.makeRoom());
            if (!opened) {
                ++failedStarts;
                // A failed start leaves no file at all, so the next start cannot take a partial
                // store for a complete one.
                QVERIFY2(!QFile::exists(live), step.constData());
                continue;
            }
            // A second store, opened with room again, must find the first one's store complete and
            // not clear it.
            WelkoDatabase again;
            QVERIFY2(again.initializeDatabase(), step.constData());
            QVERIFY2(!again.clearedOnLastOpen(), step.constData());
            again.closeDatabase();
            QCOMPARE(dumpTables(live), QString::fromLatin1(defaultTables));
            QCOMPARE(keptAside(folder), QStringList());
            break;
        }
        // More than three failing sizes shows the store's making needs several pages, so partial
        // writes were really tried.
        QVERIFY(failedStarts > 3);
    }

    // The same through the store's failure seam, which needs no file system
    // of its own, failing each step of making a new store in turn: a new
    // store whose schema, or whose version (its last write), the disk does
    // not take is no store. The start fails and leaves nothing to take for
    // a store; the next one makes it whole.
    void newStoreWhoseStepFails_isAFailedStart()
    {
        QStringList failedSteps;
        // Round k fails the k-th file step of making a store. When k exceeds the number of steps,
        // nothing fails and the loop ends.
        for (int k = 1;; ++k) {
            // Thirty-one steps is taken as more than making a new store needs.
            QVERIFY(k < 32);
            DataFolder folder;
            QVERIFY(folder.isValid());
            const QString live = folder.livePath();
            QString failed;
            bool opened = false;
            {
                WelkoDatabase db;
                filesteps::failAtStep(k);
                opened = db.initializeDatabase();
                // Empty when the k-th step was never reached, meaning the whole store was made.
                failed = filesteps::failedStep();
                // Failing is turned off before closing, so closing's own file steps run normally.
                filesteps::failAtStep(0);
                db.closeDatabase();
            }
            if (failed.isEmpty()) {
                // Every step of the new store went through.
                QVERIFY(opened);
                break;
            }
            failedSteps << failed;
            QVERIFY2(!opened, qPrintable(failed));
            // At most the empty file a failed removal left.
            const bool leftEmpty = QFileInfo::exists(live);
            QVERIFY2(!leftEmpty || QFileInfo(live).size() == 0, qPrintable(failed));

            WelkoDatabase again;
            QVERIFY2(again.initializeDatabase(), qPrintable(failed));
            // A clear on reopening is allowed only when an empty file was left behind.
            QVERIFY2(!again.clearedOnLastOpen() || leftEmpty, qPrintable(failed));
            again.closeDatabase();
            QCOMPARE(dumpTables(live), QString::fromLatin1(defaultTables));
            // The store made on the retry is at the current version, with the default rows.
            QCOMPARE(sqlValue(live, QStringLiteral("PRAGMA user_version")).toInt(), USER_VERSION);
            // The check after the loop counts the failed step names that begin with "write ".
            // Exactly two must be among them.
            QCOMPARE(keptAside(folder), QStringList());
        }
        // The schema's write and the version's were among them.
        QCOMPARE(failedSteps.filter(QRegularExpression(QStringLiteral("^write "))).size(), 2);
    }

    void factoryReset()
    {
        OpenStore s;
        QVERIFY(s.opened);
        s.db.addTeacher(QStringLiteral("Eve"));
        // Class 2 for teacher 2 (Eve). A positive result is its id.
        QVERIFY(s.db.addClass(QStringLiteral("Choir"), 2, QStringLiteral("music"), 0) > 0);
        s.db.addStudentBox(1, 0, 0, 2);
        s.db.setMicrophoneGain(1);
        // Returns true, and the store is open again afterwards, as the lookup below shows.
        QVERIFY(s.db.factoryReset());
        QCOMPARE(dumpTables(s.live()), QString::fromLatin1(defaultTables));
        QCOMPARE(sqlValue(s.live(), QStringLiteral("PRAGMA user_version")).toInt(), 12);
        // The reset store answers through the same object, with the default teacher back as id 1.
        QCOMPARE(s.db.getTeacher(1).second.name, QStringLiteral("Default Teacher"));
    }

    void factoryResetThatCannotRemoveFails()
    {
        OpenStore s;
        QVERIFY(s.opened);
        s.db.addTeacher(QStringLiteral("Eve"));
        // The store is closed first, so the WAL log is gone and a non-empty folder can take its
        // place.
        s.db.closeDatabase();
        QVERIFY(QDir().mkpath(s.live() + QStringLiteral("-wal/blocked")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("failed to remove file")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("factory reset could not remove")));
        // The reset fails and the file keeps its data.
        QVERIFY(!s.db.factoryReset());
        // rmpath removes "blocked" and the -wal folder above it, stopping at the data folder,
        // which still holds the database.
        QVERIFY(QDir().rmpath(s.live() + QStringLiteral("-wal/blocked")));
        // Eve is still teacher 2: nothing was removed.
        QCOMPARE(sqlValue(s.live(), QStringLiteral("SELECT name FROM teacher WHERE id = 2")).toString(),
                 QStringLiteral("Eve"));
    }

    // --- Teachers and classes ---------------------------------------------

    void teacherLimit()
    {
        OpenStore s;
        QVERIFY(s.opened);
        // Teachers 2 to 15, fourteen of them, join the default one, making fifteen.
        for (int i = 2; i <= 15; ++i)
            s.db.addTeacher(QStringLiteral("Teacher %1").arg(i));
        QCOMPARE(count(s.live(), QStringLiteral("teacher")), 15);
        // The sixteenth is allowed. Sixteen is the limit.
        s.db.addTeacher(QStringLiteral("Sixteenth"));
        QCOMPARE(count(s.live(), QStringLiteral("teacher")), 16);
        QTest::ignoreMessage(QtDebugMsg, "cannot add teacher{ \"Seventeenth\" }, max teachers reached");
        // Refused with the debug line expected above, and nothing is inserted.
        s.db.addTeacher(QStringLiteral("Seventeenth"));
        QCOMPARE(count(s.live(), QStringLiteral("teacher")), 16);
        // New teachers get global_preset 0 from the column default.
        QCOMPARE(sqlValue(s.live(), QStringLiteral("SELECT global_preset FROM teacher WHERE name = 'Sixteenth'")).toInt(), 0);
    }

    void classLimit()
    {
        OpenStore s;
        QVERIFY(s.opened);
        // addClass returns the new class id. Classes 2 to 7 join the default class, giving teacher
        // 1 seven.
        for (int i = 2; i <= 7; ++i)
            QCOMPARE(s.db.addClass(QStringLiteral("Class %1").arg(i), 1, QStringLiteral("language"), 1), i);
        // The eighth class of the teacher is allowed, with id 8.
        QCOMPARE(s.db.addClass(QStringLiteral("Eighth"), 1, QStringLiteral("music"), 0), 8);
        QTest::ignoreMessage(QtDebugMsg, "cannot add class for teacher, max class count reached");
        // The ninth returns 0 and logs: eight classes per teacher is the limit.
        QCOMPARE(s.db.addClass(QStringLiteral("Ninth"), 1, QStringLiteral("music"), 0), 0);
        QCOMPARE(count(s.live(), QStringLiteral("class")), 8);
        // Another teacher's classes do not count.
        s.db.addTeacher(QStringLiteral("Eve"));
        // Eve has no classes yet, so she gets one. Id 9 follows the highest class id in the table.
        QCOMPARE(s.db.addClass(QStringLiteral("Eve's"), 2, QStringLiteral("music"), 0), 9);
        // Every new class gets six presets, in id order.
        QCOMPARE(sqlRows(s.live(), QStringLiteral("SELECT name FROM group_preset WHERE class = 9 ORDER BY id")),
                 Rows({row({"Custom Preset 1"}), row({"Custom Preset 2"}), row({"Custom Preset 3"}),
                       row({"Custom Preset 4"}), row({"Custom Preset 5"}), row({"Custom Preset 6"})}));
        QCOMPARE(sqlRows(s.live(), QStringLiteral("SELECT name, teacher, type, split FROM class WHERE id = 7")),
                 Rows({row({"Class 7", 1, "language", 1})}));
        // Inserts that fail report 0: the teacher does not exist.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^failed to insert class for teacher \\{ 99 \\} class \\{ \"Nobody's\" \\}: ")));
        // Teacher 99 does not exist, so the foreign key fails the insert. The result is 0, with
        // the warning shown above.
        QCOMPARE(s.db.addClass(QStringLiteral("Nobody's"), 99, QStringLiteral("music"), 0), 0);
    }

    void visitorsStopAtSixteenRows()
    {
        OpenStore s;
        QVERIFY(s.opened);
        QStringList inserts;
        // Twenty teachers and twenty classes of teacher 1 are added by plain SQL, past the store's
        // limits on adding.
        for (int i = 0; i < 20; ++i)
            inserts << QStringLiteral("INSERT INTO teacher (name) VALUES ('T%1')").arg(i)
                    << QStringLiteral("INSERT INTO class (name, teacher) VALUES ('C%1', 1)").arg(i);
        QVERIFY(sqlExec(s.live(), inserts));
        QList<int> teachers, classes;
        QVERIFY(s.db.forEachTeacher([&](const Teacher &t) { teachers << t.id; }));
        QVERIFY(s.db.forEachClass(1, [&](const Class &c) { classes << c.id; }));
        // The visitors stop after sixteen rows, although 21 of each exist.
        QCOMPARE(teachers.size(), 16);
        QCOMPARE(classes.size(), 16);
        // The first sixteen rows in id order, 1 to 16.
        QCOMPARE(teachers.first(), 1);
        QCOMPARE(teachers.last(), 16);

        int calls = 0;
        // An unknown teacher has no classes. The visitor is never called, yet the result is true:
        // an empty result is not a failure.
        QVERIFY(s.db.forEachClass(42, [&](const Class &) { ++calls; }));
        QCOMPARE(calls, 0);
    }

    void lookups()
    {
        OpenStore s;
        QVERIFY(s.opened);
        s.db.setTeacherGlobalPreset(1, true);
        const auto teacher = s.db.getTeacher(1);
        QVERIFY(teacher.first);
        QCOMPARE(teacher.second.name, QStringLiteral("Default Teacher"));
        QVERIFY(teacher.second.global_preset);
        // The flag is stored as the integer 1.
        QCOMPARE(sqlValue(s.live(), QStringLiteral("SELECT global_preset FROM teacher WHERE id = 1")), QVariant(1));

        s.db.setClassType(1, QStringLiteral("language"));
        s.db.setClassSplit(1, 1);
        s.db.updateClassName(1, QStringLiteral("Renamed"));
        const auto cls = s.db.getClass(1);
        QVERIFY(cls.first);
        QCOMPARE(cls.second.id, 1);
        QCOMPARE(cls.second.name, QStringLiteral("Renamed"));
        QCOMPARE(cls.second.split, 1);
        QCOMPARE(cls.second.type, QStringLiteral("language"));

        // A missing class logs this line, with the error text empty.
        QTest::ignoreMessage(QtDebugMsg, "failed to retrieve class{ 77 }: \"\"");
        const auto noClass = s.db.getClass(77);
        QVERIFY(!noClass.first);
        // When first is false, the returned record is default-initialised: zero ids, empty texts,
        // false flags.
        QCOMPARE(noClass.second.id, 0);
        QVERIFY(noClass.second.name.isEmpty());
        QCOMPARE(noClass.second.split, 0);
        QVERIFY(noClass.second.type.isEmpty());

        const auto noTeacher = s.db.getTeacher(77);
        QVERIFY(!noTeacher.first);
        QCOMPARE(noTeacher.second.id, 0);
        QVERIFY(noTeacher.second.name.isEmpty());
        QVERIFY(!noTeacher.second.global_preset);

        const auto noPreset = s.db.getGroupPreset(77);
        QVERIFY(!noPreset.first);
        QCOMPARE(noPreset.second.id, 0);
        QVERIFY(noPreset.second.name.isEmpty());
        QCOMPARE(noPreset.second.class_id, 0);

        // Preset 3 is the third default preset of class 1.
        const auto preset = s.db.getGroupPreset(3);
        QVERIFY(preset.first);
        QCOMPARE(preset.second.name, QStringLiteral("Custom Preset 3"));
        QCOMPARE(preset.second.class_id, 1);

        s.db.updateTeacherName(1, QStringLiteral("Mrs. Default"));
        QCOMPARE(s.db.getTeacher(1).second.name, QStringLiteral("Mrs. Default"));
    }

    void defaultClass()
    {
        OpenStore s;
        QVERIFY(s.opened);
        s.db.addTeacher(QStringLiteral("Eve"));
        // A teacher with no classes gets 0.
        QCOMPARE(s.db.getDefaultClass(2), 0);
        QCOMPARE(s.db.addClass(QStringLiteral("A"), 2, QStringLiteral("music"), 0), 2);
        QCOMPARE(s.db.addClass(QStringLiteral("B"), 2, QStringLiteral("music"), 0), 3);
        // With several classes, the default is the one with the lowest id.
        QCOMPARE(s.db.getDefaultClass(2), 2);
        s.db.deleteClass(2);
        // After class 2 is deleted, the next id is the default.
        QCOMPARE(s.db.getDefaultClass(2), 3);
        QCOMPARE(s.db.getDefaultClass(1), 1);
    }

    // Names travel as bound values: quotes and semicolons are data.
    void namesAreStoredAsGiven_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("quotes") << QStringLiteral("O'Brien \"Jr\"");
        QTest::newRow("statement") << QStringLiteral("x'); DROP TABLE teacher; --");
        QTest::newRow("placeholder") << QStringLiteral(":name :id ?");
        QTest::newRow("empty") << QString();
        QTest::newRow("non-ASCII") << QStringLiteral("Zoë Łukasz 日本");
    }
    void namesAreStoredAsGiven()
    {
        QFETCH(QString, name);
        OpenStore s;
        QVERIFY(s.opened);
        s.db.addTeacher(name);
        // The name is also used as the class type, which is free text.
        const int classId = s.db.addClass(name, 2, name, 0);
        // Id 2, because only the default class exists before.
        QCOMPARE(classId, 2);
        s.db.updateClassName(1, name);
        // Station 1 in class 1, with two students. updateStudentNames then renames both of them by
        // the station id.
        s.db.addStudentBox(1, 0, 0, 1);
        QVERIFY(s.db.updateStudentNames(1, name, name));
        s.db.updateGroupPresetName(1, name);
        QCOMPARE(s.db.getTeacher(2).second.name, name);
        QCOMPARE(s.db.getClass(2).second.name, name);
        QCOMPARE(s.db.getClass(2).second.type, name);
        QCOMPARE(s.db.getClass(1).second.name, name);
        QCOMPARE(s.db.getGroupPreset(1).second.name, name);
        QStringList names;
        QVERIFY(s.db.forEachStudent(1, [&](const Student &st) { names << st.name; }));
        QCOMPARE(names, QStringList({name, name}));
        // Two teachers: the one added and the default. The DROP inside the name was stored as text
        // and never run.
        QCOMPARE(count(s.live(), QStringLiteral("teacher")), 2);
    }

    void cascades()
    {
        OpenStore s;
        QVERIFY(s.opened);
        s.db.addTeacher(QStringLiteral("Leaving"));
        s.db.addTeacher(QStringLiteral("Staying"));
        // a, b and c are ids 2, 3 and 4. a and b belong to teacher 2, c to teacher 3.
        const int a = s.db.addClass(QStringLiteral("A"), 2, QStringLiteral("music"), 0);
        const int b = s.db.addClass(QStringLiteral("B"), 2, QStringLiteral("music"), 1);
        const int c = s.db.addClass(QStringLiteral("C"), 3, QStringLiteral("music"), 0);
        // Three stations per class: nine stations and eighteen students.
        for (int cls : {a, b, c})
            for (int port = 1; port <= 3; ++port)
                s.db.addStudentBox(port, port * 10, 0, cls);
        // One membership per student of every class, in its first preset.
        const Rows students = sqlRows(s.live(), QStringLiteral("SELECT id, class FROM student"));
        // The first preset of each student's class is found with a bound value. Each student gets
        // one membership there.
        for (const QVariantList &st : students) {
            const int preset = sqlValue(s.live(), QStringLiteral("SELECT MIN(id) FROM group_preset WHERE class = ?"),
                                        {st.at(1)}).toInt();
            s.db.addGroupPresetStudent(preset, st.at(0).toInt(), 0);
        }
        QCOMPARE(count(s.live(), QStringLiteral("group_preset_student")), 18);

        // Deleting b removes its 6 students, 3 stations, 6 presets and 6 memberships. The counts
        // fall from 18, 9, 24 and 18.
        s.db.deleteClass(b);
        QCOMPARE(count(s.live(), QStringLiteral("class"), QStringLiteral("id = %1").arg(b)), 0);
        QCOMPARE(count(s.live(), QStringLiteral("student")), 12);
        QCOMPARE(count(s.live(), QStringLiteral("station")), 6);
        QCOMPARE(count(s.live(), QStringLiteral("group_preset")), 18);
        QCOMPARE(count(s.live(), QStringLiteral("group_preset_student")), 12);

        // Deleting teacher 2 also takes class a and everything under it. Only class 1 and class c
        // remain.
        s.db.deleteTeacher(2);
        QCOMPARE(count(s.live(), QStringLiteral("teacher")), 2);
        QCOMPARE(sqlRows(s.live(), QStringLiteral("SELECT id FROM class")), Rows({row({1}), row({c})}));
        QCOMPARE(count(s.live(), QStringLiteral("student"), QStringLiteral("class <> %1").arg(c)), 0);
        QCOMPARE(count(s.live(), QStringLiteral("station"), QStringLiteral("class <> %1").arg(c)), 0);
        QCOMPARE(count(s.live(), QStringLiteral("group_preset")), 12);
        QCOMPARE(count(s.live(), QStringLiteral("group_preset_student")), 6);
        QCOMPARE(count(s.live(), QStringLiteral("station"), QStringLiteral("class = %1").arg(c)), 3);
    }

    // --- Stations and students ---------------------------------------------

    void addStudentBox()
    {
        OpenStore s;
        QVERIFY(s.opened);
        s.db.addClass(QStringLiteral("Two"), 1, QStringLiteral("music"), 0);
        s.db.addClass(QStringLiteral("Three"), 1, QStringLiteral("music"), 0);
        // Port 7 at 32 by 16 in class 3. Two students, both named "Student 7", with ids 1 and 2,
        // and one station that links them.
        s.db.addStudentBox(7, 32, 16, 3);
        QCOMPARE(sqlRows(s.live(), QStringLiteral("SELECT id, name, class FROM student")),
                 Rows({row({1, "Student 7", 3}), row({2, "Student 7", 3})}));
        QCOMPARE(sqlRows(s.live(), QStringLiteral("SELECT * FROM station")), Rows({row({1, 7, 32, 16, 3, 1, 2})}));
        QCOMPARE(s.db.stationCount(), 1);

        // The id passed is the station's. A single name goes to its first student only.
        QVERIFY(s.db.updateStudentName(1, QStringLiteral("Alone")));
        QCOMPARE(sqlRows(s.live(), QStringLiteral("SELECT name FROM student")), Rows({row({"Alone"}), row({"Student 7"})}));
        QVERIFY(s.db.updateStudentNames(1, QStringLiteral("Ann"), QStringLiteral("Bob")));
        QCOMPARE(sqlRows(s.live(), QStringLiteral("SELECT name FROM student")), Rows({row({"Ann"}), row({"Bob"})}));
        // An unknown station still returns true and changes nothing, as the next check shows.
        QVERIFY(s.db.updateStudentName(99, QStringLiteral("Nobody")));
        QVERIFY(s.db.updateStudentNames(99, QStringLiteral("No"), QStringLiteral("Body")));
        QCOMPARE(sqlRows(s.live(), QStringLiteral("SELECT name FROM student")), Rows({row({"Ann"}), row({"Bob"})}));

        s.db.updateStationCoordinates(1, 224, 96);
        QCOMPARE(sqlRows(s.live(), QStringLiteral("SELECT x, y FROM station")), Rows({row({224, 96})}));

        // Foreign keys are enforced: a station of a missing class is not stored.
        s.db.addStudentBox(1, 0, 0, 42);
        // Class 42 does not exist. Neither the station nor its two students are stored: the box is
        // written as one unit.
        QCOMPARE(s.db.stationCount(), 1);
        QCOMPARE(count(s.live(), QStringLiteral("student")), 2);
    }

    // A station or a group preset membership that names a student row that
    // is not there (a copy from outside may hold one) keeps that place: the
    // students of new stations pass over those ids, so the station neither
    // shows a new student's name, nor renames one, nor goes when a new
    // student's class is deleted, and no new student appears in a group it
    // never had.
    void newStudentsPassOverIdsStillReferredTo_data()
    {
        // extra rows are added to keptRows. stationsBefore is class 2's stations as "port at x:
        // name_0|name_1". newIds are the ids the six new students must get.
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QStringList>("stationsBefore");
        QTest::addColumn<QList<int>>("newIds");
        const QString cy = QStringLiteral("INSERT INTO student (name, class) VALUES ('Cy', 2);");
        const QString station = QStringLiteral("INSERT INTO station (port, x, y, class, student_0, student_1) "
                                               "VALUES (5, 64, 16, 2, %1, %2);");
        const QString member = QStringLiteral("INSERT INTO group_preset_student (group_preset, student, index_) "
                                              "VALUES (7, %1, %2);");
        // Students 3 and 5 are named by the station but do not exist. The new students skip both:
        // 4, then 6 to 10.
        QTest::newRow("a station missing both its students")
            << QStringList{station.arg(3).arg(5)}
            << QStringList{QStringLiteral("4 at 32: Ann|Bob"), QStringLiteral("5 at 64: |")}
            << QList<int>{4, 6, 7, 8, 9, 10};
        // Cy becomes student 3. The station names a missing 4 first, so new ids start at 5.
        QTest::newRow("a station missing its first student alone")
            << QStringList{cy, station.arg(4).arg(3)}
            << QStringList{QStringLiteral("4 at 32: Ann|Bob"), QStringLiteral("5 at 64: |Cy")}
            << QList<int>{5, 6, 7, 8, 9, 10};
        QTest::newRow("a station missing its second student alone")
            << QStringList{cy, station.arg(3).arg(4)}
            << QStringList{QStringLiteral("4 at 32: Ann|Bob"), QStringLiteral("5 at 64: Cy|")}
            << QList<int>{5, 6, 7, 8, 9, 10};
        // Memberships of preset 7 name missing students 3 and 5. They are passed over just as
        // station references are.
        QTest::newRow("preset memberships of students not there")
            << QStringList{member.arg(3).arg(1), member.arg(5).arg(2)}
            << QStringList{QStringLiteral("4 at 32: Ann|Bob")} << QList<int>{4, 6, 7, 8, 9, 10};
    }
    void newStudentsPassOverIdsStillReferredTo()
    {
        QFETCH(QStringList, extra);
        QFETCH(QStringList, stationsBefore);
        QFETCH(QList<int>, newIds);
        DataFolder folder;
        const QString live = folder.livePath();
        // The file is built directly at version 12, so the store opens it as it is.
        QVERIFY(sqlExec(live, schemaStatements() + keptRows() + extra + QStringList{QStringLiteral("PRAGMA user_version = 12")}));
        // Snapshot of the memberships before the store touches them. They must come through every
        // step below unchanged.
        const Rows memberships = sqlRows(live, QStringLiteral("SELECT * FROM group_preset_student ORDER BY id"));
        WelkoDatabase db;
        QVERIFY(db.initializeDatabase());
        QVERIFY(!db.clearedOnLastOpen());
        // Reads class 2's stations in the same "port at x: name_0|name_1" form as the data rows.
        auto stations = [&] {
            QStringList read;
            db.forEachStudentStation(2, [&](const StudentStation &st) {
                read << QStringLiteral("%1 at %2: %3|%4").arg(st.port).arg(st.x).arg(st.name_0, st.name_1);
            });
            return read;
        };
        QCOMPARE(stations(), stationsBefore);

        // A class for teacher 1, so the new students land apart from class 2.
        const int other = db.addClass(QStringLiteral("Other"), 1, QStringLiteral("music"), 0);
        QVERIFY(other > 0);
        // Three boxes with two students each. These are the six ids checked against newIds.
        for (int port : {1, 2, 3})
            db.addStudentBox(port, 0, 0, other);
        // The new students' names must not fill the empty slots of the station that names missing
        // ids.
        QCOMPARE(stations(), stationsBefore);
        QList<int> added;
        for (const QVariantList &r : sqlRows(live, QStringLiteral("SELECT id FROM student WHERE class = ? ORDER BY id"), {other}))
            added << r.value(0).toInt();
        QCOMPARE(added, newIds);
        // Every new student is checked against preset 7. The visitor failing marks a membership it
        // never had.
        for (int id : qAsConst(added))
            QVERIFY(db.forEachGroupPresetStudent(id, 7, [&](const GroupPresetStudent &) {
                QFAIL(qPrintable(QStringLiteral("student %1 appears in a group it never had").arg(id)));
            }));
        QCOMPARE(sqlRows(live, QStringLiteral("SELECT * FROM group_preset_student ORDER BY id")), memberships);

        // The station's own students (those that are there) alone are renamed.
        const int fifth = sqlValue(live, QStringLiteral("SELECT id FROM station WHERE class = 2 AND port = 5")).toInt();
        if (fifth > 0) {
            // Renames only the students of that station that exist in class 2. No student of the
            // other class may take Ed or Flo.
            QVERIFY(db.updateStudentNames(fifth, QStringLiteral("Ed"), QStringLiteral("Flo")));
            QCOMPARE(count(live, QStringLiteral("student"), QStringLiteral("name IN ('Ed', 'Flo') AND class <> 2")), 0);
            db.updateStationCoordinates(fifth, 96, 16);
        }
        // Deleting the other class cascades only to its own students. The port-5 station stays.
        db.deleteClass(other);
        QStringList after = stationsBefore;
        // The expected text follows the steps above. For example, "5 at 64: |Cy" becomes "5 at 96:
        // |Ed", then "5 at 96: |Flo", since Cy sits in the second slot and gets the second name.
        after.replaceInStrings(QStringLiteral("at 64"), QStringLiteral("at 96"));
        after.replaceInStrings(QStringLiteral("Cy"), QStringLiteral("Ed"));
        after.replaceInStrings(QStringLiteral("|Ed"), QStringLiteral("|Flo"));
        QCOMPARE(stations(), after);
        QCOMPARE(sqlRows(live, QStringLiteral("SELECT * FROM group_preset_student ORDER BY id")), memberships);
        db.closeDatabase();
    }

    // Rows come in rowid order, whatever their ports.
    void visitorsGiveRowOrder()
    {
        OpenStore s;
        QVERIFY(s.opened);
        // Ports 5, 3, 9 and 1 with x = 2 × port and y = 3 × port. Stations get ids 1 to 4 and
        // students 1 to 8 in pairs.
        for (int port : {5, 3, 9, 1})
            s.db.addStudentBox(port, port * 2, port * 3, 1);

        QList<Station> stations;
        QVERIFY(s.db.forEachStation(1, [&](const Station &st) { stations << st; }));
        QCOMPARE(stations.size(), 4);
        QList<int> ports;
        for (const Station &st : stations)
            ports << st.port;
        QCOMPARE(ports, QList<int>({5, 3, 9, 1}));
        // The third row is port 9: x 18, y 27, students 5 and 6.
        const Station third = stations.at(2);
        QCOMPARE(third.id, 3);
        QCOMPARE(third.x, 18);
        QCOMPARE(third.y, 27);
        QCOMPARE(third.class_id, 1);
        QCOMPARE(third.student_0, 5);
        QCOMPARE(third.student_1, 6);

        QList<StudentStation> rows;
        QVERIFY(s.db.forEachStudentStation(1, [&](const StudentStation &st) { rows << st; }));
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(2).id, 3);
        QCOMPARE(rows.at(2).port, 9);
        QCOMPARE(rows.at(2).x, 18);
        QCOMPARE(rows.at(2).y, 27);
        QCOMPARE(rows.at(2).class_id, 1);
        QCOMPARE(rows.at(2).student_0, 5);
        QCOMPARE(rows.at(2).student_1, 6);
        QCOMPARE(rows.at(2).name_0, QStringLiteral("Student 9"));
        QCOMPARE(rows.at(2).name_1, QStringLiteral("Student 9"));

        QList<Student> students;
        QVERIFY(s.db.forEachStudent(1, [&](const Student &st) { students << st; }));
        QCOMPARE(students.size(), 8);
        QCOMPARE(students.at(4).id, 5);
        QCOMPARE(students.at(4).name, QStringLiteral("Student 9"));
        QCOMPARE(students.at(4).class_id, 1);

        QList<int> all, firsts;
        // true lists every student of each station, false only the first one. For four stations
        // that gives 1 to 8 and 1, 3, 5, 7.
        QVERIFY(s.db.forEachStudentInterface(1, true, [&](int id) { all << id; }));
        QVERIFY(s.db.forEachStudentInterface(1, false, [&](int id) { firsts << id; }));
        QCOMPARE(all, QList<int>({1, 2, 3, 4, 5, 6, 7, 8}));
        QCOMPARE(firsts, QList<int>({1, 3, 5, 7}));

        // A station whose second student row is gone reads an empty name.
        QVERIFY(sqlExec(s.live(), {QStringLiteral("DELETE FROM student WHERE id = 2")}));
        // Student 2 was removed by plain SQL above. The view's outer join still returns the
        // station, with an empty second name and the old id.
        rows.clear();
        QVERIFY(s.db.forEachStudentStation(1, [&](const StudentStation &st) { rows << st; }));
        QCOMPARE(rows.first().name_0, QStringLiteral("Student 5"));
        QCOMPARE(rows.first().name_1, QString());
        QCOMPARE(rows.first().student_1, 2);
    }

    // --- Group presets -------------------------------------------------------

    void groupPresetMemberships()
    {
        OpenStore s;
        QVERIFY(s.opened);
        s.db.addStudentBox(1, 0, 0, 1);
        // Preset 2 gets students 1 and 2 at indexes 4 and 5. Preset 3 gets student 1 at index 6.
        s.db.addGroupPresetStudent(2, 1, 4);
        s.db.addGroupPresetStudent(2, 2, 5);
        s.db.addGroupPresetStudent(3, 1, 6);
        QList<GroupPresetStudent> rows;
        // Student first, then preset. Student 1 has one membership in preset 2.
        QVERIFY(s.db.forEachGroupPresetStudent(1, 2, [&](const GroupPresetStudent &r) { rows << r; }));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().id, 1);
        QCOMPARE(rows.first().student, 1);
        QCOMPARE(rows.first().group_preset, 2);
        QCOMPARE(rows.first().index_, 4);

        // Removes all memberships of preset 2, so only preset 3's remains.
        s.db.deleteGroupPresetStudents(2);
        QCOMPARE(sqlRows(s.live(), QStringLiteral("SELECT group_preset, student, index_ FROM group_preset_student")),
                 Rows({row({3, 1, 6})}));

        QList<int> presets;
        // Class 1's six default presets, in id order.
        QVERIFY(s.db.forEachGroupPreset(1, [&](const GroupPreset &p) { presets << p.id; }));
        QCOMPARE(presets, QList<int>({1, 2, 3, 4, 5, 6}));
    }

    // A preset's position is its rank in its class by id, whatever the ids.
    void groupPresetPositionsAcrossClasses()
    {
        OpenStore s;
        QVERIFY(s.opened);
        s.db.addTeacher(QStringLiteral("Eve"));
        s.db.addTeacher(QStringLiteral("Other"));
        const int a = s.db.addClass(QStringLiteral("A"), 2, QStringLiteral("music"), 0);  // presets 7..12
        const int o = s.db.addClass(QStringLiteral("O"), 3, QStringLiteral("music"), 0);  // 13..18
        const int b = s.db.addClass(QStringLiteral("B"), 2, QStringLiteral("music"), 0);  // 19..24
        const int c = s.db.addClass(QStringLiteral("C"), 2, QStringLiteral("music"), 0);  // 25..30
        QCOMPARE(QList<int>({a, o, b, c}), QList<int>({2, 3, 4, 5}));
        // Without its first preset, class B's second position is preset 21.
        QVERIFY(sqlExec(s.live(), {QStringLiteral("DELETE FROM group_preset WHERE id = 19")}));

        // Returns {-1} when the visitor reports failure, so a failure cannot look like an empty
        // result.
        auto visit = [&](int teacher, int except, int position) {
            QList<int> ids;
            const bool ok = s.db.forEachGroupPresetForTeacher(teacher, except, position,
                                                              [&](const GroupPreset &p) { ids << p.id; });
            return ok ? ids : QList<int>({-1});
        };
        // Position 2 is preset 8 in A, 21 in B (20 is first now that 19 is gone) and 26 in C.
        // Excluding 8 leaves 21 and 26.
        QCOMPARE(visit(2, 8, 2), QList<int>({21, 26}));
        QCOMPARE(visit(2, 0, 2), QList<int>({8, 21, 26}));
        // B has only five presets left, so position 6 gives A's 12 and C's 30.
        QCOMPARE(visit(2, 0, 6), QList<int>({12, 30}));
        QCOMPARE(visit(3, 0, 1), QList<int>({13}));
        // No class has a seventh preset. The visitor sees nothing but still succeeds.
        QCOMPARE(visit(2, 0, 7), QList<int>());

        QList<GroupPreset> full;
        QVERIFY(s.db.forEachGroupPresetForTeacher(2, 0, 3, [&](const GroupPreset &p) { full << p; }));
        QCOMPARE(full.size(), 3);
        // Position 3 is 9, 22 and 27. B's 22 keeps the name "Custom Preset 4" that the trigger
        // gave it.
        QCOMPARE(full.at(1).id, 22);
        QCOMPARE(full.at(1).name, QStringLiteral("Custom Preset 4"));
        QCOMPARE(full.at(1).class_id, b);

        s.db.updateGroupPresetNameForTeacher(2, 6, QStringLiteral("Finale"));
        // Class B has only five presets left, so no sixth one to rename.
        QCOMPARE(sqlRows(s.live(), QStringLiteral("SELECT id FROM group_preset WHERE name = 'Finale'")),
                 Rows({row({12}), row({30})}));
        // Position 2 goes to presets 8, 21 and 26, as the visitor above found.
        s.db.updateGroupPresetNameForTeacher(2, 2, QStringLiteral("Second"));
        QCOMPARE(sqlRows(s.live(), QStringLiteral("SELECT id FROM group_preset WHERE name = 'Second'")),
                 Rows({row({8}), row({21}), row({26})}));
        // The default class and teacher 3's class keep their original preset names.
        QCOMPARE(count(s.live(), QStringLiteral("group_preset"), QStringLiteral("class IN (1, 3) AND name NOT LIKE 'Custom Preset _'")), 0);
    }

    // --- The global setting -------------------------------------------------

    void microphoneGain_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<int>("expected");
        QTest::newRow("stored 1") << QStringLiteral("UPDATE globalsettings SET microphone_gain = 1") << 1;
        QTest::newRow("stored 255") << QStringLiteral("UPDATE globalsettings SET microphone_gain = 255") << 255;
        // getMicrophoneGain returns a quint8, so 258 becomes 258 mod 256 = 2.
        QTest::newRow("low 8 bits") << QStringLiteral("UPDATE globalsettings SET microphone_gain = 258") << 2;
        // NULL reads as 0.
        QTest::newRow("NULL") << QStringLiteral("UPDATE globalsettings SET microphone_gain = NULL") << 0;
        // No row and no table both make the query fail. The result is then 1, with a warning.
        QTest::newRow("no row") << QStringLiteral("DELETE FROM globalsettings") << 1;
        QTest::newRow("no table") << QStringLiteral("DROP TABLE globalsettings") << 1;
    }
    void microphoneGain()
    {
        QFETCH(QString, statement);
        QFETCH(int, expected);
        OpenStore s;
        QVERIFY(s.opened);
        QVERIFY(sqlExec(s.live(), {statement}));
        // Only the two rows whose query fails expect the warning: a result of 1 after a statement
        // that is not an UPDATE.
        if (expected == 1 && !statement.startsWith(QLatin1String("UPDATE")))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^selecting global settings query failed: ")));
        QCOMPARE(int(s.db.getMicrophoneGain()), expected);
    }

    void setMicrophoneGain()
    {
        OpenStore s;
        QVERIFY(s.opened);
        s.db.setMicrophoneGain(1);
        QCOMPARE(s.db.getMicrophoneGain(), quint8(1));
        s.db.setMicrophoneGain(0);
        QCOMPARE(s.db.getMicrophoneGain(), quint8(0));
        s.db.setMicrophoneGain(200);
        // 200 is stored as given.
        QCOMPARE(sqlRows(s.live(), QStringLiteral("SELECT microphone_gain FROM globalsettings")), Rows({row({200})}));
    }

    // --- Transactions -------------------------------------------------------

    void transactionGroupsWrites()
    {
        OpenStore s;
        QVERIFY(s.opened);
        // Opens a transaction on the store's connection. The writes below wait for the commit.
        QVERIFY(s.db.beginTransaction());
        s.db.addTeacher(QStringLiteral("Pending"));
        // Station 1 does not exist, so this changes no row. It must not fail the transaction.
        s.db.updateStationCoordinates(1, 5, 5);
        // Another connection sees nothing until the commit.
        QCOMPARE(count(s.live(), QStringLiteral("teacher")), 1);
        // The count above uses another connection and sees only committed rows. Beginning again
        // while a transaction is open fails, and the first transaction stays open.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^failed to begin transaction: ")));
        QVERIFY(!s.db.beginTransaction());
        s.db.commitTransaction();
        // After the commit, the pending teacher is visible to other connections.
        QCOMPARE(count(s.live(), QStringLiteral("teacher")), 2);
    }

    void commitWithoutTransaction()
    {
        OpenStore s;
        QVERIFY(s.opened);
        const QString before = dumpTables(s.live());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^failed to commit transaction: \"")));
        // Committing with no transaction open logs and changes nothing.
        s.db.commitTransaction();
        QCOMPARE(dumpTables(s.live()), before);
        // Later writes are committed on their own as usual.
        s.db.addTeacher(QStringLiteral("After"));
        QCOMPARE(count(s.live(), QStringLiteral("teacher")), 2);
    }

    // A commit that fails must not leave the transaction open for later writes.
    void failedCommitRollsBack()
    {
        OpenStore s;
        QVERIFY(s.opened);
        QVERIFY(s.db.beginTransaction());
        QSqlQuery q(s.db.database());
        // On the store's own connection, foreign keys are then checked at commit. The orphan
        // insert succeeds, and the commit fails.
        QVERIFY(q.exec(QStringLiteral("PRAGMA defer_foreign_keys = ON")));
        s.db.addClass(QStringLiteral("Orphan"), 99, QStringLiteral("music"), 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^failed to commit transaction: .*FOREIGN KEY")));
        // The store rolls back after the failed commit, as this expected line shows.
        QTest::ignoreMessage(QtWarningMsg, "rolled back transaction after failed commit");
        s.db.commitTransaction();

        // With the transaction ended, this write commits on its own, and the orphan is gone.
        s.db.addTeacher(QStringLiteral("After"));
        QCOMPARE(count(s.live(), QStringLiteral("class"), QStringLiteral("name = 'Orphan'")), 0);
        QCOMPARE(count(s.live(), QStringLiteral("teacher"), QStringLiteral("name = 'After'")), 1);
        // A new transaction can begin, so none was left open.
        QVERIFY(s.db.beginTransaction());
        s.db.commitTransaction();
    }

    void failedStudentBoxCommitRollsBack()
    {
        OpenStore s;
        QVERIFY(s.opened);
        QSqlQuery q(s.db.database());
        // The deferral makes the foreign key fail at addStudentBox's own commit. SQLite turns the
        // deferral off again when a transaction ends.
        QVERIFY(q.exec(QStringLiteral("PRAGMA defer_foreign_keys = ON")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^adding student box failed to execute transaction: ")));
        QTest::ignoreMessage(QtWarningMsg, "rolled back transaction after failed commit");
        s.db.addStudentBox(3, 0, 0, 42);
        s.db.addStudentBox(4, 0, 0, 1);
        // Only the second box is stored, with two students. The failed one left nothing behind.
        QCOMPARE(sqlRows(s.live(), QStringLiteral("SELECT port, class FROM station")), Rows({row({4, 1})}));
        QCOMPARE(count(s.live(), QStringLiteral("student")), 2);
    }

    // A write the observer does not let through (its note that the change
    // is owed could not be made) is not committed, whichever road it took,
    // and leaves no transaction open: the next write it lets through is
    // committed alone.
    void writeTheObserverRefusesIsNotCommitted_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("one statement") << QStringLiteral("statement");
        QTest::newRow("the store's own transaction") << QStringLiteral("station");
        QTest::newRow("a transaction of the caller's") << QStringLiteral("transaction");
        QTest::newRow("a statement on the connection") << QStringLiteral("connection");
    }
    void writeTheObserverRefusesIsNotCommitted()
    {
        QFETCH(QString, road);
        OpenStore s;
        QVERIFY(s.opened);
        bool letThrough = false;
        int asked = 0;
        // The observer counts each time it is asked, and lets a write through only when letThrough
        // is set.
        s.db.setWriteObserver([&] {
            ++asked;
            return letThrough;
        });
        const QString before = dumpTables(s.live());
        // Writes one name by the row's road: a single store call, a station box followed by a
        // rename, the caller's own transaction, or raw SQL on the store's connection.
        auto write = [&](const QString &name) {
            if (road == QLatin1String("statement")) {
                s.db.addTeacher(name);
            } else if (road == QLatin1String("station")) {
                s.db.addStudentBox(9, 0, 0, 1);
                s.db.updateStudentName(1, name);
            } else if (road == QLatin1String("transaction")) {
                s.db.beginTransaction();
                s.db.addTeacher(name);
                s.db.setMicrophoneGain(7);
                s.db.commitTransaction();
            } else {
                // The name is pasted into the SQL, so only the two literal names are ever used
                // here.
                QSqlQuery(s.db.database()).exec(QStringLiteral("INSERT INTO teacher (name) VALUES ('%1')").arg(name));
            }
        };
        write(QStringLiteral("Unnoted"));
        QVERIFY(asked > 0);
        // A refused write is asked about but leaves every table as it was.
        QCOMPARE(dumpTables(s.live()), before);
        // A refusal does not close the connection.
        QVERIFY(s.db.database().isOpen());

        letThrough = true;
        // Remembers how many times the observer was asked so far, so the next check sees it asked
        // again.
        const int refused = asked;
        write(QStringLiteral("Noted"));
        QVERIFY(asked > refused);
        QCOMPARE(count(s.live(), QStringLiteral("teacher"), QStringLiteral("name = 'Unnoted'")), 0);
        // Exactly one "Noted": in teacher for three roads, in student for the station road.
        QCOMPARE(count(s.live(), QStringLiteral("teacher"), QStringLiteral("name = 'Noted'"))
                     + count(s.live(), QStringLiteral("student"), QStringLiteral("name = 'Noted'")),
                 1);
        // Cleared here, because letThrough and asked are destroyed before s, and the lambda refers
        // to them.
        s.db.setWriteObserver(nullptr);
    }

    // --- Backup ---------------------------------------------------------------

    void backup_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("oldCopy");
        // Same target path with and without an earlier file. A non-ASCII folder and name. A target
        // without an extension onto an earlier file.
        QTest::newRow("new path") << QStringLiteral("copies/backup.db") << false;
        QTest::newRow("onto an old copy") << QStringLiteral("copies/backup.db") << true;
        QTest::newRow("non-ASCII folder") << QStringLiteral("Übungsräume Çedille/sicherung ö.db") << false;
        QTest::newRow("no extension") << QStringLiteral("copies/backup") << true;
    }
    void backup()
    {
        QFETCH(QString, relative);
        QFETCH(bool, oldCopy);
        OpenStore s;
        QVERIFY(s.opened);
        const QString target = QDir(s.folder.root()).filePath(relative);
        // The folder is made first, because the backup does not create folders, as
        // backupIntoMissingFolder shows.
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        if (oldCopy) {
            // An earlier, different database with an extra table. The copy must replace it
            // entirely, not merge with it.
            QVERIFY(sqlExec(target, {QStringLiteral("CREATE TABLE teacher (id INTEGER PRIMARY KEY, name TEXT)"),
                                     QStringLiteral("INSERT INTO teacher (name) VALUES ('Old copy')"),
                                     QStringLiteral("CREATE TABLE extra (x)")}));
        }
        s.db.addTeacher(QStringLiteral("Eve"));
        s.db.addStudentBox(2, 10, 10, 1);
        // The copy is taken after the teacher and station are added, so it must contain them.
        s.db.backupDatabaseToFile(target);

        QVERIFY(QFile::exists(target));
        QCOMPARE(sqlValue(target, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        QCOMPARE(sqlValue(target, QStringLiteral("PRAGMA user_version")).toInt(), 12);
        // The old copy's extra table is gone.
        QCOMPARE(count(target, QStringLiteral("sqlite_master"), QStringLiteral("name = 'extra'")), 0);
        QCOMPARE(sqlRows(target, QStringLiteral("SELECT name FROM teacher")),
                 Rows({row({"Default Teacher"}), row({"Eve"})}));
        QCOMPARE(sqlRows(target, QStringLiteral("SELECT port, x, y, class FROM station")), Rows({row({2, 10, 10, 1})}));
        // No temporary file is left beside the copy.
        QCOMPARE(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files),
                 QStringList{QFileInfo(target).fileName()});
        // The copy is a database this program opens and keeps.
        s.db.closeDatabase();
        // The store is closed before another one opens in a new folder. The copy is then placed at
        // that folder's live path.
        DataFolder restored;
        QVERIFY(QFile::copy(target, restored.livePath()));
        WelkoDatabase other;
        // The copy opens as a current store, and teacher 2 is Eve.
        QVERIFY(other.initializeDatabase());
        QCOMPARE(other.getTeacher(2).second.name, QStringLiteral("Eve"));
        other.closeDatabase();
    }

    // The copy cannot be taken while the store's own write transaction is
    // open; the old copy must then stay whole, with nothing left beside it.
    void failedBackupKeepsOldCopy()
    {
        OpenStore s;
        QVERIFY(s.opened);
        const QString target = QDir(s.folder.root()).filePath(QStringLiteral("backup.db"));
        // A first copy that succeeds, kept as the old copy.
        s.db.backupDatabaseToFile(target);
        const QString old = dumpTables(target);
        // While the store's write transaction is open, the next copy fails.
        QVERIFY(s.db.beginTransaction());
        s.db.addTeacher(QStringLiteral("Uncommitted"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^backupDatabaseToFile: copy failed")));
        s.db.backupDatabaseToFile(target);
        s.db.commitTransaction();
        // The old copy is unchanged.
        QCOMPARE(dumpTables(target), old);
        // Only backup.db is in the root. No temporary or companion file is left.
        QCOMPARE(QDir(s.folder.root()).entryList(QDir::Files), QStringList{QStringLiteral("backup.db")});
    }

    // What a crash leaves beside an old copy at the target: its journal or
    // log, holding pages of that old copy. SQLite would replay it into the new
    // copy the next time the copy is opened.
    // Saved through a symbolic link, the copy lands on the link's target,
    // and the log that counts is the one beside the target; whatever lies
    // beside the link is no companion of the copy.
    void backupOverALeftOverLog_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("rollback journal") << QStringLiteral("DELETE") << false;
        QTest::newRow("write-ahead log") << QStringLiteral("WAL") << false;
        QTest::newRow("rollback journal, saved through a link") << QStringLiteral("DELETE") << true;
        QTest::newRow("write-ahead log, saved through a link") << QStringLiteral("WAL") << true;
    }
    void backupOverALeftOverLog()
    {
        QFETCH(QString, mode);
        QFETCH(bool, throughLink);
#ifndef Q_OS_UNIX
        if (throughLink)
            QSKIP("symbolic links are a Unix matter");
#endif
        OpenStore s;
        QVERIFY(s.opened);
        // The companion's name ending for each journal mode.
        const QString suffix = mode == QLatin1String("WAL") ? QStringLiteral("-wal") : QStringLiteral("-journal");
        const QString saved = QDir(s.folder.root()).filePath(QStringLiteral("backup.db"));
        // Through the link, the file that counts is elsewhere/copy.db. Saving goes through
        // backup.db, which is a link to it.
        const QString target =
            throughLink ? QDir(s.folder.root()).filePath(QStringLiteral("elsewhere/copy.db")) : saved;
        const QString besideLink = saved + suffix;
        if (throughLink) {
            QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
            // A relative link target, resolved from the link's own folder.
            QVERIFY(QFile::link(QStringLiteral("elsewhere/copy.db"), saved));
            // A file beside the link only. It must stay exactly as written.
            QVERIFY(testsupport::writeFile(besideLink, "not the copy's"));
        }
        const QString side = target + suffix;
        const QString old = QDir(s.folder.root()).filePath(QStringLiteral("old.db"));
        // Nineteen rows with 300-character names, about 5.7 KB, so the update below spans more
        // than one page.
        QStringList oldRows{QStringLiteral("PRAGMA journal_mode = ") + mode,
                            QStringLiteral("CREATE TABLE teacher (id INTEGER PRIMARY KEY, name TEXT, global_preset INTEGER)")};
        // Each row's name repeats one letter, a different letter for each row.
        for (int i = 0; i < 19; ++i)
            oldRows << QStringLiteral("INSERT INTO teacher (name) VALUES ('%1')").arg(QString(300, QLatin1Char('a' + i)));
        QVERIFY(sqlExec(old, oldRows));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("crashing"));
            db.setDatabaseName(old);
            QVERIFY(db.open());
            QSqlQuery q(db);
            // Synchronous off, no automatic checkpoint and a one-page cache. Changed pages leave
            // memory: into the file, with the old pages in the journal, or into the log.
            QVERIFY(q.exec(QStringLiteral("PRAGMA synchronous = OFF")));
            QVERIFY(q.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
            QVERIFY(q.exec(QStringLiteral("PRAGMA cache_size = 1")));
            // In DELETE mode the transaction stays open, so the journal is hot at the moment of
            // copying. In WAL mode it commits, leaving the new pages only in the log.
            QVERIFY(q.exec(QStringLiteral("BEGIN")));
            QVERIFY(q.exec(QStringLiteral("UPDATE teacher SET name = ''")));
            if (mode == QLatin1String("WAL"))
                QVERIFY(q.exec(QStringLiteral("COMMIT")));
            // The old copy and its log as a crash leaves them.
            QVERIFY(QFile::copy(old, target));
            // side.mid(target.size()) is the suffix, so this copies old's companion beside the
            // target.
            QVERIFY(QFile::copy(old + side.mid(target.size()), side));
            // Closing happens only after both copies are taken, so they show the crash-time state.
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("crashing"));
        // A non-empty companion is one SQLite would replay.
        QVERIFY(QFileInfo(side).size() > 0);

        s.db.addTeacher(QStringLiteral("Eve"));
        s.db.backupDatabaseToFile(saved);

        // The backup removed the companion beside the real target.
        QVERIFY(!QFile::exists(side));
        QCOMPARE(sqlRows(target, QStringLiteral("SELECT name FROM teacher")),
                 Rows({row({"Default Teacher"}), row({"Eve"})}));
        QCOMPARE(sqlValue(target, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        // The copy matches the live tables exactly. No old page was replayed into it.
        QCOMPARE(dumpTables(target), dumpTables(s.live()));
        if (throughLink) {
            // The link stays a link. The copy was written through it, not in its place.
            QVERIFY(QFileInfo(saved).isSymLink());
            QCOMPARE(dumpTables(saved), dumpTables(s.live()));
            QCOMPARE(testsupport::readFile(besideLink), QByteArray("not the copy's"));
        }
    }

    // A copy is a file like any the user saves: what the umask allows, not
    // only its owner. One that replaces an earlier copy keeps that copy's
    // permissions, which the user may have narrowed or widened.
    void backupPermissions_data()
    {
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("earlier");
        QTest::addColumn<int>("permissions");
        // A new copy gets 0666 minus the umask: 022 gives 0644, 002 gives 0664, 077 gives 0600.
        // With an earlier copy, its mode is kept whatever the umask.
        QTest::newRow("022") << 022 << -1 << 0644;
        QTest::newRow("002") << 002 << -1 << 0664;
        QTest::newRow("077") << 077 << -1 << 0600;
        QTest::newRow("onto a copy only its owner reads") << 022 << 0600 << 0600;
        QTest::newRow("onto a copy the group writes") << 022 << 0664 << 0664;
    }
    void backupPermissions()
    {
#ifdef Q_OS_UNIX
        QFETCH(int, umask);
        QFETCH(int, earlier);
        QFETCH(int, permissions);
        OpenStore s;
        QVERIFY(s.opened);
        const QString target = QDir(s.folder.root()).filePath(QStringLiteral("backup.db"));
        if (earlier >= 0) {
            // The earlier file need not be a database. Only its mode matters.
            QVERIFY(testsupport::writeFile(target, "earlier copy"));
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(earlier)), 0);
        }
        // The umask is process-wide, so it is put back straight after the backup, before any check
        // can return.
        const mode_t before = ::umask(mode_t(umask));
        s.db.backupDatabaseToFile(target);
        ::umask(before);
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
        // Only the permission bits are compared.
        QCOMPARE(int(info.st_mode & 0777), permissions);
#else
        QSKIP("file modes are a Unix matter");
#endif
    }

    // Each file step of a backup fails in turn (alone, or with every step
    // after it): the target is the old copy or the new one, whole, and the
    // live database is as it was.
    void backupWithFailingSteps_data()
    {
        QTest::addColumn<bool>("onward");
        QTest::newRow("one step fails") << false;
        QTest::newRow("every step from there fails") << true;
    }
    void backupWithFailingSteps()
    {
        QFETCH(bool, onward);
        OpenStore s;
        QVERIFY(s.opened);
        s.db.addTeacher(QStringLiteral("Eve"));
        const QString live = dumpTables(s.live());
        const QString target = QDir(s.folder.root()).filePath(QStringLiteral("backup.db"));
        int failures = 0;
        for (int k = 1;; ++k) {
            // The target and its companions are removed each round, so every round starts from the
            // same old copy.
            QVERIFY(removeSqliteFiles(target));
            QVERIFY(sqlExec(target, {QStringLiteral("CREATE TABLE teacher (id INTEGER PRIMARY KEY, name TEXT)"),
                                     QStringLiteral("INSERT INTO teacher (name) VALUES ('Old copy')")}));
            const QString old = dumpTables(target);
            // Fails the k-th file step of the backup, and every later step too when onward is
            // true.
            filesteps::failAtStep(k, onward);
            s.db.backupDatabaseToFile(target);
            const QString failed = filesteps::failedStep();
            filesteps::failAtStep(0);
            const QString now = dumpTables(target);
            // Nothing failed: k went past the backup's steps, and the copy must equal the live
            // tables.
            if (failed.isEmpty()) {
                QCOMPARE(now, live);
                break;
            }
            ++failures;
            // The target is either the whole old copy or the whole new one. On failure, the round
            // and its step are printed.
            QVERIFY2(now == old || now == live, qPrintable(QString::number(k) + QLatin1String(": ") + failed));
            QCOMPARE(sqlValue(target, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
            // A failing backup never changes the live database.
            QCOMPARE(dumpTables(s.live()), live);
        }
        // At least four rounds failed, so at least four file steps were tried.
        QVERIFY(failures >= 4);
    }

    void backupIntoMissingFolder()
    {
        OpenStore s;
        QVERIFY(s.opened);
        const QString target = QDir(s.folder.root()).filePath(QStringLiteral("missing/backup.db"));
        // The debug line quotes the full target path.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Failed to open backup file: \"%1\"").arg(target)));
        s.db.backupDatabaseToFile(target);
        QVERIFY(!QFile::exists(target));
        // The missing folder is not created.
        QVERIFY(!QDir(QFileInfo(target).absolutePath()).exists());
    }

    void backupWithoutConnectionWritesNothing()
    {
        OpenStore s;
        QVERIFY(s.opened);
        const QString target = QDir(s.folder.root()).filePath(QStringLiteral("backup.db"));
        // A store that has been closed writes no copy and logs.
        s.db.closeDatabase();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^backupDatabaseToFile: no open database")));
        s.db.backupDatabaseToFile(target);
        QVERIFY(!QFile::exists(target));

        // A store that was never opened behaves the same way.
        WelkoDatabase neverOpened;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^backupDatabaseToFile: no open database")));
        neverOpened.backupDatabaseToFile(target);
        QVERIFY(!QFile::exists(target));
    }

    void backupOntoLiveFileIsRefused()
    {
        OpenStore s;
        QVERIFY(s.opened);
        s.db.addTeacher(QStringLiteral("Eve"));
        const QString before = dumpTables(s.live());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^backupDatabaseToFile: refusing")));
        // A copy onto the store's own file is refused with a warning.
        s.db.backupDatabaseToFile(s.live());
        // The store is still usable after the refusal.
        s.db.addTeacher(QStringLiteral("Later"));
        s.db.closeDatabase();
        QVERIFY(s.db.initializeDatabase());
        QCOMPARE(sqlValue(s.live(), QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        // Three teachers: default, Eve and Later. The file passes its integrity check after
        // reopening.
        QCOMPARE(count(s.live(), QStringLiteral("teacher")), 3);
    }

    // --- After closing ----------------------------------------------------------

    void everyOperationFailsAfterClose()
    {
        OpenStore s;
        QVERIFY(s.opened);
        // A station gives the closed store data that a call could wrongly change.
        s.db.addStudentBox(1, 0, 0, 1);
        const QString before = dumpTables(s.live());
        s.db.closeDatabase();

        // Each operation with the result it must give on a closed store.
        using Call = std::function<QVariant()>;
        // Each entry holds an operation's name and a call that returns its result. Getters return
        // true when any field is set, so an empty record gives false. Calls with no result return
        // an empty QVariant.
        const QList<QPair<const char *, Call>> calls{
            {"beginTransaction", [&] { return QVariant(s.db.beginTransaction()); }},
            {"commitTransaction", [&] { s.db.commitTransaction(); return QVariant(); }},
            {"addStudentBox", [&] { s.db.addStudentBox(2, 0, 0, 1); return QVariant(); }},
            {"setClassType", [&] { s.db.setClassType(1, QStringLiteral("language")); return QVariant(); }},
            {"setClassSplit", [&] { s.db.setClassSplit(1, 1); return QVariant(); }},
            {"updateClassName", [&] { s.db.updateClassName(1, QStringLiteral("x")); return QVariant(); }},
            {"setTeacherGlobalPreset", [&] { s.db.setTeacherGlobalPreset(1, true); return QVariant(); }},
            {"updateTeacherName", [&] { s.db.updateTeacherName(1, QStringLiteral("x")); return QVariant(); }},
            {"forEachClass", [&] { return QVariant(s.db.forEachClass(1, [](const Class &) { QFAIL("visited"); })); }},
            {"updateStudentName", [&] { return QVariant(s.db.updateStudentName(1, QStringLiteral("x"))); }},
            {"updateStudentNames", [&] { return QVariant(s.db.updateStudentNames(1, QStringLiteral("x"), QStringLiteral("y"))); }},
            {"getClass", [&] { const auto r = s.db.getClass(1); return QVariant(r.first || r.second.id || !r.second.name.isEmpty()); }},
            {"forEachStation", [&] { return QVariant(s.db.forEachStation(1, [](const Station &) { QFAIL("visited"); })); }},
            {"getTeacher", [&] { const auto r = s.db.getTeacher(1); return QVariant(r.first || r.second.id || !r.second.name.isEmpty()); }},
            {"addTeacher", [&] { s.db.addTeacher(QStringLiteral("x")); return QVariant(); }},
            {"deleteTeacher", [&] { s.db.deleteTeacher(1); return QVariant(); }},
            {"addClass", [&] { return QVariant(s.db.addClass(QStringLiteral("x"), 1, QStringLiteral("music"), 0)); }},
            {"deleteClass", [&] { s.db.deleteClass(1); return QVariant(); }},
            {"getDefaultClass", [&] { return QVariant(s.db.getDefaultClass(1)); }},
            {"forEachTeacher", [&] { return QVariant(s.db.forEachTeacher([](const Teacher &) { QFAIL("visited"); })); }},
            {"forEachStudent", [&] { return QVariant(s.db.forEachStudent(1, [](const Student &) { QFAIL("visited"); })); }},
            {"forEachStudentStation", [&] { return QVariant(s.db.forEachStudentStation(1, [](const StudentStation &) { QFAIL("visited"); })); }},
            {"updateStationCoordinates", [&] { s.db.updateStationCoordinates(1, 9, 9); return QVariant(); }},
            {"stationCount", [&] { return QVariant(s.db.stationCount()); }},
            {"forEachGroupPreset", [&] { return QVariant(s.db.forEachGroupPreset(1, [](const GroupPreset &) { QFAIL("visited"); })); }},
            {"forEachGroupPresetStudent", [&] { return QVariant(s.db.forEachGroupPresetStudent(1, 1, [](const GroupPresetStudent &) { QFAIL("visited"); })); }},
            {"getGroupPreset", [&] { const auto r = s.db.getGroupPreset(1); return QVariant(r.first || r.second.id || !r.second.name.isEmpty()); }},
            {"deleteGroupPresetStudents", [&] { s.db.deleteGroupPresetStudents(1); return QVariant(); }},
            {"addGroupPresetStudent", [&] { s.db.addGroupPresetStudent(1, 1, 1); return QVariant(); }},
            {"updateGroupPresetName", [&] { s.db.updateGroupPresetName(1, QStringLiteral("x")); return QVariant(); }},
            {"forEachGroupPresetForTeacher", [&] { return QVariant(s.db.forEachGroupPresetForTeacher(1, 0, 1, [](const GroupPreset &) { QFAIL("visited"); })); }},
            {"updateGroupPresetNameForTeacher", [&] { s.db.updateGroupPresetNameForTeacher(1, 1, QStringLiteral("x")); return QVariant(); }},
            {"forEachStudentInterface", [&] { return QVariant(s.db.forEachStudentInterface(1, true, [](int) { QFAIL("visited"); })); }},
            {"getMicrophoneGain", [&] { return QVariant(int(s.db.getMicrophoneGain())); }},
            {"setMicrophoneGain", [&] { s.db.setMicrophoneGain(0); return QVariant(); }},
            {"readUserVersion", [&] { return QVariant(s.db.readUserVersion()); }},
            {"convertDatabase", [&] { return QVariant(s.db.convertDatabase(11)); }},
        };
        // Names not listed map to an empty QVariant, which matches the calls with no result. On a
        // closed store the student renames still return true, the gain returns its fallback 1, and
        // everything else returns false or zero.
        const QMap<QString, QVariant> expected{
            {QStringLiteral("beginTransaction"), false},  {QStringLiteral("forEachClass"), false},
            {QStringLiteral("updateStudentName"), true},  {QStringLiteral("updateStudentNames"), true},
            {QStringLiteral("getClass"), false},          {QStringLiteral("forEachStation"), false},
            {QStringLiteral("getTeacher"), false},        {QStringLiteral("addClass"), 0},
            {QStringLiteral("getDefaultClass"), 0},       {QStringLiteral("forEachTeacher"), false},
            {QStringLiteral("forEachStudent"), false},    {QStringLiteral("forEachStudentStation"), false},
            {QStringLiteral("stationCount"), 0},          {QStringLiteral("forEachGroupPreset"), false},
            {QStringLiteral("forEachGroupPresetStudent"), false}, {QStringLiteral("getGroupPreset"), false},
            {QStringLiteral("forEachGroupPresetForTeacher"), false}, {QStringLiteral("forEachStudentInterface"), false},
            {QStringLiteral("getMicrophoneGain"), 1},     {QStringLiteral("readUserVersion"), 0},
            {QStringLiteral("convertDatabase"), false},
        };
        {
            LogCapture log;
            for (const auto &call : calls) {
                // QFAIL in a visitor fails the case if any visitor is called.
                const QVariant result = call.second();
                QVERIFY2(result == expected.value(QLatin1String(call.first)), call.first);
            }
            // There are 37 calls, so at least 33 lines. Up to four calls may log nothing.
            QVERIFY(log.lines.size() >= calls.size() - 4);
            QCOMPARE(log.badlySpaced(), QStringList());
        }
        // No call created a file, such as a log or an index, beside the database.
        QCOMPARE(s.folder.files(), QStringList{QStringLiteral("ondrix5.db")});
        QCOMPARE(dumpTables(s.live()), before);

        // The store opens again after all the failed calls and still holds its station.
        QVERIFY(s.db.initializeDatabase());
        QCOMPARE(s.db.stationCount(), 1);
    }

    // The lines an open store logs for rows it reads or misses: one blank
    // between items, also where a text ends in a colon.
    void logLinesUseSingleBlanks()
    {
        OpenStore s;
        QVERIFY(s.opened);
        s.db.addStudentBox(4, 32, 16, 1);
        // Capture starts after setup, so only the lines from the calls below are collected.
        LogCapture log;
        s.db.forEachStudentStation(1, [](const StudentStation &) {});
        s.db.getClass(77);
        s.db.getTeacher(77);
        s.db.getGroupPreset(77);
        s.db.commitTransaction();
        s.db.updateStationCoordinates(1, 5, 6);
        s.db.addClass(QStringLiteral("Orphan"), 99, QStringLiteral("music"), 0);
        // The station visitor logs each row it visits. This is the line for the port-4 station.
        QCOMPARE(log.lines.filter(QRegularExpression(QStringLiteral("^Student Station:\\{ Station \\{ id: 1 , port: 4 , x: 32 , y: 16 , class: 1 ,"))).size(), 1);
        // The three missing lookups: class, teacher and preset.
        QCOMPARE(log.lines.filter(QRegularExpression(QStringLiteral("^failed to (retrieve|find)"))).size(), 3);
        QCOMPARE(log.lines.filter(QRegularExpression(QStringLiteral("^failed to commit transaction: \""))).size(), 1);
        // Every captured line, including those from the coordinate update and the orphan class, is
        // spaced with single blanks.
        QCOMPARE(log.badlySpaced(), QStringList());
    }

    // Closing twice, or closing a store that never opened, is harmless.
    void closeIsIdempotent()
    {
        DataFolder folder;
        WelkoDatabase db;
        // Closing before any open does nothing.
        db.closeDatabase();
        QVERIFY(db.initializeDatabase());
        db.closeDatabase();
        db.closeDatabase();
        // After closing, the class's connection name is no longer registered.
        QVERIFY(!QSqlDatabase::contains(WelkoDatabase::connectionName()));
        QVERIFY(db.initializeDatabase());
        // Opening a store that is already open succeeds.
        QVERIFY(db.initializeDatabase());
        QCOMPARE(db.stationCount(), 0);
        db.closeDatabase();
    }
};

// Runs the cases with a QCoreApplication, which has no GUI.
QTEST_GUILESS_MAIN(TestDatastore)
#include "tst_datastore.moc"
