// Putting a downloaded copy in the live file's place: the live name always
// names one whole database, and the previous one stays beside it; what is
// placed has the store's own schema. The window's part, opening the store
// on what was placed and keeping a copy it refuses, runs against a unit
// played on loopback.
#include "storefixture.h"
#include "testsupport.h"

#include "app/consoleresources.h"
#include "console/mainwindow.h"
#include "datastore/candidatejudge.h"
#include "datastore/databasecandidate.h"
#include "datastore/databasefiles.h"
#include "datastore/databasepaths.h"
#include "datastore/filesteps.h"
#include "datastore/schema.h"
#include "labcontrol/databasedownload.h"
#include "labcontrol/transferframes.h"

#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <limits>

namespace {

// A small database holding one table of names, of the store's schema version
// unless told otherwise; with freePages, pages that once held deleted rows lie
// free at its end, as after deleting a class.
// Further statements run after the names are in; with damagedStation, the
// root page of a table station (made for it) claims 0xFFFF cells.
QByteArray databaseBytes(const QString &folder, const QStringList &names, bool freePages = false,
                         int version = USER_VERSION, const QStringList &extra = {}, bool damagedStation = false)
{
    static int n = 0;
    const QString path = folder + QStringLiteral("/source-%1.db").arg(++n);
    QStringList statements{QStringLiteral("CREATE TABLE teacher (id INTEGER PRIMARY KEY, name TEXT)"),
                           QStringLiteral("PRAGMA user_version = %1").arg(version)};
    if (damagedStation)
        statements << QStringLiteral("CREATE TABLE station (id INTEGER PRIMARY KEY, port INTEGER)")
                   << QStringLiteral("INSERT INTO station (port) VALUES (1)");
    for (const QString &name : names)
        statements << QStringLiteral("INSERT INTO teacher (name) VALUES ('%1')").arg(name);
    if (freePages) {
        statements << QStringLiteral("CREATE TABLE filler (x BLOB)");
        for (int i = 0; i < 20; ++i)
            statements << QStringLiteral("INSERT INTO filler VALUES (zeroblob(3000))");
        statements << QStringLiteral("DELETE FROM filler");
    }
    statements << extra;
    if (!sqlExec(path, statements))
        return QByteArray();
    if (damagedStation && !setRootPageCellCount(path, QStringLiteral("station"), 0xFFFF))
        return QByteArray();
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    f.close();
    QFile::remove(path);
    return bytes;
}

QStringList names(const QString &file)
{
    QStringList out;
    for (const QVariantList &r : sqlRows(file, QStringLiteral("SELECT name FROM teacher ORDER BY id")))
        out << r.value(0).toString();
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// A live file whose last change is still only in its log beside it, as a
// crash of the store leaves it: "Checkpointed" in the file, "Only in the log"
// in the log.
bool liveWithLog(const QString &live)
{
    const QString source = QFileInfo(live).absolutePath() + QStringLiteral("/../wal-source.db");
    QFile::remove(source);
    QFile::remove(source + QStringLiteral("-wal"));
    QFile::remove(source + QStringLiteral("-shm"));
    if (!sqlExec(source, {"PRAGMA journal_mode = WAL", "CREATE TABLE teacher (id INTEGER PRIMARY KEY, name TEXT)",
                          "INSERT INTO teacher (name) VALUES ('Checkpointed')"}))
        return false;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        db.setDatabaseName(source);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"))
                 && q.exec(QStringLiteral("INSERT INTO teacher (name) VALUES ('Only in the log')"))
                 && QFile::copy(source, live) && QFile::copy(source + QStringLiteral("-wal"), live + QStringLiteral("-wal"));
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    return ok && QFileInfo(live + QStringLiteral("-wal")).size() > 0;
}

// What the unit sends of its copy of file: header and file, padded to
// whole blocks.
QByteArray paddedWire(const QByteArray &file)
{
    QByteArray wire = wrapDatabaseFile(file);
    wire.append(QByteArray((transferBlockSize - wire.size() % transferBlockSize) % transferBlockSize, '\0'));
    return wire;
}

// The same unpadded, its last `cut` bytes left out while the length field
// still counts them, the CRC field holding crcField.
QByteArray shortWire(const QByteArray &file, int cut, quint32 crcField)
{
    QByteArray wire = wrapDatabaseFile(file);
    qToBigEndian(crcField, wire.data());
    wire.chop(cut);
    return wire;
}

// The unit's side of the file channel, on loopback: it sends `wire` in
// blocks of 512 bytes, each once the one before is acknowledged, and ends
// with the shorter rest, an empty DATA when there is none.
class LoopbackUnit : public QObject
{
public:
    explicit LoopbackUnit(const QByteArray &wire)
        : blocks(wire)
    {
        bound = socket.bind(QHostAddress::LocalHost, transferPort);
        connect(&socket, &QUdpSocket::readyRead, this, [this] { serve(); });
    }
    bool bound = false;
    int readRequests = 0;
    // While set, what the console sends waits unanswered until release().
    bool holding = false;
    void release()
    {
        holding = false;
        serve();
    }

private:
    void serve()
    {
        while (!holding && socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket.receiveDatagram();
            const TransferFrame frame = parseTransferFrame(datagram.data());
            int next = 0;
            if (frame.is(TransferOpcode::ReadRequest)) {
                next = 1;
                ++readRequests;
            } else if (frame.is(TransferOpcode::Ack)) {
                next = frame.block + 1;
            }
            const int from = (next - 1) * transferBlockSize;
            if (next > 0 && from <= blocks.size())
                socket.writeDatagram(dataFrame(quint16(next), blocks.mid(from, transferBlockSize)),
                                     datagram.senderAddress(), quint16(datagram.senderPort()));
        }
    }

    QByteArray blocks;
    QUdpSocket socket;
};

// The main window on the start screen's search page, with what it shows
// after a download counted rather than shown.
class DownloadWindow : public MainWindow
{
public:
    int quits = 0;
    int teacherPages = 0;
    void startDownload() { linkStartDatabaseDownload(); }
    // Paired with the unit played on loopback, which never names the
    // console. The clock stands still: on the real one, the first heartbeat
    // (half a second after the window was made, within the download on a
    // slow machine) would end the pairing and drop the unit's blocks.
    void pairWithLoopbackUnit()
    {
        forgetTheUnit();
        linkClock = [] { return qint64(0); };
        statePacket.peerAddress = QHostAddress(QHostAddress::LocalHost).toIPv4Address();
    }

protected:
    bool linkLessonOn() const override { return false; }
    void transferRefreshTeachers() override {}
    void transferShowTeacherPage() override { ++teacherPages; }
    void transferQuit() override { ++quits; }
};

// The copies from the unit kept for good in the data folder.
QStringList unitCopiesKept()
{
    const QDir folder = QFileInfo(databaseFilePath(QLatin1String(LIVE_DATABASE_FILE))).dir();
    QStringList kept;
    for (const QString &name : folder.entryList({QStringLiteral("ondrix5-from-unit-*")}, QDir::Files, QDir::Name))
        kept << folder.filePath(name);
    return kept;
}

void removeUnitCopiesKept()
{
    for (const QString &path : unitCopiesKept())
        QFile::remove(path);
}

// The warnings logged while it lives, passed on to the test's own handler.
class Warnings
{
public:
    Warnings()
    {
        lines().clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (type == QtWarningMsg)
                lines() << text;
            if (chained)
                chained(type, context, text);
        });
        chained = previous;
    }
    ~Warnings()
    {
        qInstallMessageHandler(previous);
        chained = nullptr;
    }
    static QStringList &lines()
    {
        static QStringList all;
        return all;
    }
    // The files the warnings say a copy of the unit's is kept in.
    static QStringList keptIn()
    {
        static const QRegularExpression kept(QStringLiteral("the unit's copy is kept in \"([^\"]*)\""));
        QStringList files;
        for (const QString &line : lines()) {
            const QRegularExpressionMatch m = kept.match(line);
            if (m.hasMatch())
                files << m.captured(1);
        }
        return files;
    }

private:
    QtMessageHandler previous = nullptr;
    static inline QtMessageHandler chained = nullptr;
};

} // namespace

Q_DECLARE_METATYPE(CandidateCheck)

class TestDatabaseDownload : public QObject
{
    Q_OBJECT

    QTemporaryDir scratch;
    QString folder;
    QString live;
    QString kept;

private slots:
    void initTestCase()
    {
        initConsoleResources();
    }

    // A window on the search page, its database holding a teacher of its
    // own that the unit never saw and nothing owed, paired with the unit on
    // loopback.
    DownloadWindow *consoleWindow()
    {
        auto *w = new DownloadWindow;
        if (!consoleTeacherAdded(*w))
            w->db->addTeacher(QStringLiteral("Console Teacher"));
        w->settleOwedCopy();
        w->pairWithLoopbackUnit();
        return w;
    }
    static bool consoleTeacherAdded(DownloadWindow &w)
    {
        bool found = false;
        w.db->forEachTeacher([&](const Teacher &t) { found = found || t.name == QLatin1String("Console Teacher"); });
        return found;
    }

    // Serves wire to the window's download request and waits for its end.
    void download(DownloadWindow &w, const QByteArray &wire)
    {
        LoopbackUnit unit(wire);
        QVERIFY(unit.bound);
        w.teacherPages = 0;
        w.startDownload();
        // Each copy is judged by a program of its own, which a loaded
        // machine starts slowly.
        QTRY_VERIFY_WITH_TIMEOUT(w.quits + w.teacherPages > 0, 60000);
        QCOMPARE(w.quits, 0);
        QVERIFY(!w.downloadPending());
    }

    void init()
    {
        QVERIFY(scratch.isValid());
        folder = scratch.path() + QStringLiteral("/data");
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        live = folder + QStringLiteral("/ondrix5.db");
        kept = folder + QStringLiteral("/") + QLatin1String(PREVIOUS_DATABASE_FILE);
    }

    void placesCopyAndKeepsOnePreviousFile()
    {
        QVERIFY(writeAll(live, databaseBytes(scratch.path(), {"Live"})));

        bool keptLive = false;
        QCOMPARE(placeDownloadedDatabase(databaseBytes(scratch.path(), {"Unit 1", "Unit 2"}), live, kept, &keptLive),
                 DownloadPlacement::Placed);
        QVERIFY(keptLive);
        QCOMPARE(names(live), QStringList({"Unit 1", "Unit 2"}));
        QCOMPARE(names(kept), QStringList({"Live"}));

        // The next download rolls the copy on: only the file it replaced is kept.
        // A copy of the version before the store's is placed too, converted
        // before it takes the live name.
        QCOMPARE(placeDownloadedDatabase(databaseBytes(scratch.path(), {"Unit 3"}, false, 11), live, kept),
                 DownloadPlacement::Placed);
        QCOMPARE(names(live), QStringList({"Unit 3"}));
        QCOMPARE(sqlValue(live, QStringLiteral("PRAGMA user_version")).toInt(), USER_VERSION);
        QCOMPARE(sqlValue(live, QStringLiteral("SELECT COUNT(*) FROM globalsettings")).toInt(), 1);
        QCOMPARE(names(kept), QStringList({"Unit 1", "Unit 2"}));
        QCOMPARE(filesIn(folder), QStringList({QLatin1String(PREVIOUS_DATABASE_FILE), "ondrix5.db"}));
    }

    void placesCopyWhenThereIsNoLiveFile()
    {
        QVERIFY(writeAll(kept, databaseBytes(scratch.path(), {"Older"})));
        bool keptLive = true;
        QCOMPARE(placeDownloadedDatabase(databaseBytes(scratch.path(), {"Unit"}), live, kept, &keptLive),
                 DownloadPlacement::Placed);
        QVERIFY(!keptLive);
        QCOMPARE(names(live), QStringList({"Unit"}));
        QCOMPARE(filesIn(folder), QStringList({QLatin1String(PREVIOUS_DATABASE_FILE), "ondrix5.db"}));
    }

    void refusesWhatIsNotADatabase_data()
    {
        QTest::addColumn<QByteArray>("copy");
        QTest::addColumn<CandidateCheck>("why");
        const QByteArray valid = databaseBytes(scratch.path(), {"A", "B", "C"});
        QByteArray magic("SQLite format 3", 16);
        magic.append(QByteArray(4080, '\x5a'));
        QTest::newRow("empty") << QByteArray() << CandidateCheck::NotADatabase;
        QTest::newRow("zeros, two blocks less the header") << QByteArray(1016, '\0') << CandidateCheck::NotADatabase;
        QTest::newRow("text") << QByteArray("not a database\n").repeated(100) << CandidateCheck::NotADatabase;
        QTest::newRow("database signature, then rubbish") << magic << CandidateCheck::NotADatabase;
        QTest::newRow("first half of a database") << valid.left(valid.size() / 2) << CandidateCheck::NotADatabase;
        // What a download that lost the final DATA of an unpadded copy held:
        // it passes the quick check, its missing bytes lying in free pages.
        const QByteArray freed = databaseBytes(scratch.path(), {"A", "B", "C"}, true);
        QTest::newRow("the last 8 bytes missing") << freed.left(freed.size() - 8) << CandidateCheck::NotADatabase;
        QTest::newRow("a byte beyond its pages") << valid + QByteArray(1, '\0') << CandidateCheck::NotADatabase;
        // Versions the store would clear to its default rows on opening.
        QTest::newRow("schema version 5") << databaseBytes(scratch.path(), {"A"}, false, 5) << CandidateCheck::OtherVersion;
        QTest::newRow("schema version 13") << databaseBytes(scratch.path(), {"A"}, false, 13) << CandidateCheck::OtherVersion;
        QTest::newRow("schema version 0") << databaseBytes(scratch.path(), {"A"}, false, 0) << CandidateCheck::OtherVersion;
        QByteArray damaged = valid;
        for (int i = 100; i < damaged.size(); i += 7)
            damaged[i] = char(damaged.at(i) ^ 0x55);
        QTest::newRow("damaged pages") << damaged << CandidateCheck::NotADatabase;
        // The schema reads well; the station table's pages do not.
        QTest::newRow("station root page claims 0xFFFF cells")
            << databaseBytes(scratch.path(), {"A"}, false, USER_VERSION, {}, true) << CandidateCheck::NotADatabase;
        // Triggers would run their SQL inside the store's own statements.
        QTest::newRow("a trigger of its own")
            << databaseBytes(scratch.path(), {"A"}, false, USER_VERSION,
                             {"CREATE TRIGGER wipe AFTER UPDATE ON teacher BEGIN DELETE FROM teacher; END"}) << CandidateCheck::ForeignTrigger;
        QTest::newRow("version 11 with a trigger on globalsettings")
            << databaseBytes(scratch.path(), {"A"}, false, 11,
                             {"CREATE TABLE globalsettings (microphone_gain INTEGER DEFAULT 0)",
                              "CREATE TRIGGER wipe AFTER INSERT ON globalsettings BEGIN DELETE FROM teacher; END"}) << CandidateCheck::ForeignTrigger;
        // The store would clear a copy whose conversion fails.
        QTest::newRow("version 11 whose conversion fails")
            << databaseBytes(scratch.path(), {"A"}, false, 11, {"CREATE TABLE globalsettings (other INTEGER)"}) << CandidateCheck::NotConverted;
        // Rows the store cannot read as they are, or that refer to rows
        // that are not there, and tables of the store's that are none.
        QTest::newRow("a teacher id beyond what the store reads")
            << databaseBytes(scratch.path(), {"A"}, false, USER_VERSION,
                             {"INSERT INTO teacher (id, name) VALUES (4294967297, 'Far')"}) << CandidateCheck::UnreadableRow;
        QTest::newRow("a name of bytes")
            << databaseBytes(scratch.path(), {"A"}, false, USER_VERSION, {"INSERT INTO teacher (name) VALUES (x'00ff')"}) << CandidateCheck::UnreadableRow;
        QTest::newRow("a class of a teacher that is not there")
            << databaseBytes(scratch.path(), {"A"}, false, USER_VERSION,
                             {"CREATE TABLE class (id INTEGER PRIMARY KEY, name TEXT, teacher INTEGER)",
                              "INSERT INTO class (name, teacher) VALUES ('Orphan', 99)"}) << CandidateCheck::UnreadableRow;
        QTest::newRow("a table of the store's without its ids")
            << databaseBytes(scratch.path(), {"A"}, false, USER_VERSION,
                             {"CREATE TABLE class (name TEXT, teacher INTEGER)", "INSERT INTO class VALUES ('No id', 1)"}) << CandidateCheck::NotAsTheStoreReadsIt;
        QTest::newRow("a virtual table named like a store table")
            << databaseBytes(scratch.path(), {"A"}, false, USER_VERSION,
                             {"CREATE VIRTUAL TABLE class USING fts5(id, name, teacher)",
                              "INSERT INTO class VALUES (1, 'Virtual', 1)"}) << CandidateCheck::NotAsTheStoreReadsIt;
        QTest::newRow("a view named like a store table")
            << databaseBytes(scratch.path(), {"A"}, false, USER_VERSION,
                             {"CREATE VIEW class AS SELECT 1 AS id, 'View' AS name, 1 AS teacher"}) << CandidateCheck::NotAsTheStoreReadsIt;
    }

    void refusesWhatIsNotADatabase()
    {
        QFETCH(QByteArray, copy);
        QFETCH(CandidateCheck, why);
        const QByteArray before = databaseBytes(scratch.path(), {"Live"});
        QVERIFY(writeAll(live, before));
        QVERIFY(writeAll(kept, "earlier"));

        CandidateCheck check = CandidateCheck::Usable;
        QCOMPARE(placeDownloadedDatabase(copy, live, kept, nullptr, &check), DownloadPlacement::Refused);
        QCOMPARE(describeCandidateCheck(check), describeCandidateCheck(why));
        QCOMPARE(readAll(live), before);
        QCOMPARE(readAll(kept), QByteArray("earlier"));
        QCOMPARE(filesIn(folder), QStringList({QLatin1String(PREVIOUS_DATABASE_FILE), "ondrix5.db"}));
    }

    // A copy whose teacher table carries a constraint or a generated column
    // that costs time on every row the check reads: the check stops once
    // its time is out and the copy is refused, however many rows there
    // are. Here the rows would take some five seconds; the time given is a
    // fifth of a second.
    void aCheckThatTakesTooLong_refusesTheCopy_data()
    {
        QTest::addColumn<QString>("costly");
        const QString cost = QStringLiteral("length(printf(''%.*c'', 20000000 + id, ''x''))");
        QTest::newRow("a check") << QStringLiteral("CHECK (%1 > 0)").arg(cost);
        QTest::newRow("a generated column") << QStringLiteral("g INTEGER GENERATED ALWAYS AS (%1) VIRTUAL NOT NULL").arg(cost);
    }
    void aCheckThatTakesTooLong_refusesTheCopy()
    {
        QFETCH(QString, costly);
        QStringList teachers;
        for (int i = 1; i <= 20; ++i)
            teachers << QStringLiteral("Teacher %1").arg(i);
        // Added to the table's definition once its rows are in, which costs
        // nothing now.
        const QByteArray copy = databaseBytes(
            scratch.path(), teachers, false, USER_VERSION,
            {QStringLiteral("PRAGMA writable_schema = ON"),
             QStringLiteral("UPDATE sqlite_master SET sql = replace(sql, 'name TEXT)', 'name TEXT, %1)') "
                            "WHERE name = 'teacher'").arg(costly)});
        QVERIFY(copy.contains("printf"));
        const QByteArray before = databaseBytes(scratch.path(), {"Live"});
        QVERIFY(writeAll(live, before));

        const int budget = setCandidateCheckBudget(200);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("takes too long to check")));
        const DownloadPlacement placement = placeDownloadedDatabase(copy, live, kept);
        setCandidateCheckBudget(budget);
        QCOMPARE(placement, DownloadPlacement::Refused);
        QCOMPARE(readAll(live), before);
    }

    // A copy whose checks would work out a value longer than any database
    // the program takes (here: longer than the file itself, so no row can
    // hold it) is refused for that, at the statement that builds it, rather
    // than the check building it in memory, on the GUI thread, row after
    // row: through a constraint, or a generated column the consistency check
    // works out.
    void aValueLongerThanAnyCopy_refusesTheCopy_data()
    {
        QTest::addColumn<QString>("teacherColumn"); // added to the teacher table once its rows are in

        const QString tooLong = QStringLiteral("zeroblob(%1 + id)").arg(largestCandidate);
        QTest::newRow("a check") << QStringLiteral("CHECK (length(%1) > 0)").arg(tooLong);
        QTest::newRow("a generated column") << QStringLiteral("g BLOB GENERATED ALWAYS AS (%1) VIRTUAL NOT NULL").arg(tooLong);
    }
    void aValueLongerThanAnyCopy_refusesTheCopy()
    {
        QFETCH(QString, teacherColumn);
        const QByteArray copy = databaseBytes(
            scratch.path(), {"Teacher 1", "Teacher 2"}, false, USER_VERSION,
            {QStringLiteral("PRAGMA writable_schema = ON"),
             QStringLiteral("UPDATE sqlite_master SET sql = replace(sql, 'name TEXT)', 'name TEXT, %1)') "
                            "WHERE name = 'teacher'")
                 .arg(teacherColumn)});
        QVERIFY(copy.contains("zeroblob"));
        const QByteArray before = databaseBytes(scratch.path(), {"Live"});
        QVERIFY(writeAll(live, before));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("the copy is not placed: builds a value longer")));
        CandidateCheck check = CandidateCheck::Usable;
        QCOMPARE(placeDownloadedDatabase(copy, live, kept, nullptr, &check), DownloadPlacement::Refused);
        QCOMPARE(describeCandidateCheck(check), describeCandidateCheck(CandidateCheck::ValueTooLong));
        QCOMPARE(readAll(live), before);
    }

    // Whatever else the copy declares, what takes the live name is the
    // schema a new store creates, holding the copy's rows; tables the copy
    // lacks are there, empty, and the setting has its one row.
    void placesOnlyTheStoresSchema_data()
    {
        QTest::addColumn<QStringList>("extra");
        // Each station as the store's view reads it: port, then the names.
        QTest::addColumn<QStringList>("stations");
        QTest::newRow("a teacher table only") << QStringList() << QStringList();
        QTest::newRow("teachers refer to a class, deleting in cascade")
            << QStringList{"CREATE TABLE class (id INTEGER PRIMARY KEY, name TEXT, teacher INTEGER)",
                           "INSERT INTO class (name, teacher) VALUES ('Only', 1)",
                           "ALTER TABLE teacher ADD COLUMN class INTEGER REFERENCES class(id) ON DELETE CASCADE",
                           "UPDATE teacher SET class = 1"}
            << QStringList();
        QTest::newRow("a station_student that never finishes")
            << QStringList{"CREATE VIEW station_student AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                           "FROM n) SELECT i AS 'station.id', 0 AS port, 0 AS x, 0 AS y, 0 AS class, 0 AS student_0, "
                           "0 AS student_1, '' AS name_0, '' AS name_1 FROM n"}
            << QStringList();
        QTest::newRow("an index and a table of its own")
            << QStringList{"CREATE UNIQUE INDEX one ON teacher (name)", "CREATE TABLE notes (text TEXT)",
                           "INSERT INTO notes VALUES ('x')"}
            << QStringList();
        // The store reads a station whose student row is not there as one
        // whose student has no name.
        QTest::newRow("a station whose student row is not there")
            << QStringList{"CREATE TABLE class (id INTEGER PRIMARY KEY, name TEXT, teacher INTEGER)",
                           "CREATE TABLE student (id INTEGER PRIMARY KEY, name TEXT, class INTEGER)",
                           "CREATE TABLE station (id INTEGER PRIMARY KEY, port INTEGER, x INTEGER, y INTEGER, "
                           "class INTEGER, student_0 INTEGER, student_1 INTEGER)",
                           "INSERT INTO class (name, teacher) VALUES ('Only', 1)",
                           "INSERT INTO student (name, class) VALUES ('Ann', 1)",
                           "INSERT INTO station (port, x, y, class, student_0, student_1) VALUES (3, 0, 0, 1, 1, 42)",
                           "INSERT INTO station (port, x, y, class, student_0, student_1) VALUES (4, 0, 0, 1, 41, 1)"}
            << QStringList{"3|Ann|", "4||Ann"};
    }
    void placesOnlyTheStoresSchema()
    {
        QFETCH(QStringList, extra);
        QFETCH(QStringList, stations);
        const QString fresh = scratch.path() + QStringLiteral("/fresh.db");
        QFile::remove(fresh);
        QVERIFY(sqlExec(fresh, schemaStatements()));

        QCOMPARE(placeDownloadedDatabase(databaseBytes(scratch.path(), {"Unit 1", "Unit 2"}, false, USER_VERSION, extra),
                                         live, kept),
                 DownloadPlacement::Placed);

        QCOMPARE(schemaOf(live), schemaOf(fresh));
        QCOMPARE(names(live), QStringList({"Unit 1", "Unit 2"}));
        QStringList placedStations;
        for (const QVariantList &r : sqlRows(live, QStringLiteral("SELECT port, name_0, name_1 FROM station_student")))
            placedStations << QStringLiteral("%1|%2|%3").arg(r.value(0).toString(), r.value(1).toString(), r.value(2).toString());
        QCOMPARE(placedStations, stations);
        QCOMPARE(sqlValue(live, QStringLiteral("SELECT COUNT(*) FROM globalsettings")).toInt(), 1);
        QCOMPARE(sqlValue(live, QStringLiteral("PRAGMA user_version")).toInt(), USER_VERSION);
        QCOMPARE(filesIn(folder), QStringList({"ondrix5.db"}));
    }

    // A whole copy from the unit that the console refuses is kept in the
    // data folder before the console goes on with its own database, whose
    // next export replaces the unit's copy; the warning names the file and
    // gives the checks' own reason. A copy that never arrived whole leaves
    // nothing to keep.
    void refusedCopyIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("kept"); // null: nothing is kept
        QTest::addColumn<CandidateCheck>("why");

        const auto refused = [&](const char *name, const QByteArray &copy, CandidateCheck why) {
            QTest::newRow(name) << paddedWire(copy) << copy << why;
        };
        refused("schema version 13", databaseBytes(scratch.path(), {"Unit"}, false, 13), CandidateCheck::OtherVersion);
        refused("a name of bytes",
                databaseBytes(scratch.path(), {"Unit"}, false, USER_VERSION, {"INSERT INTO teacher (name) VALUES (x'00ff')"}),
                CandidateCheck::UnreadableRow);
        refused("a trigger of its own",
                databaseBytes(scratch.path(), {"Unit"}, false, USER_VERSION,
                              {"CREATE TRIGGER wipe AFTER UPDATE ON teacher BEGIN DELETE FROM teacher; END"}),
                CandidateCheck::ForeignTrigger);
        refused("no database", QByteArray("not a database\n").repeated(100), CandidateCheck::NotADatabase);
        const QByteArray whole = databaseBytes(scratch.path(), {"Unit"}, true);
        refused("the first half of a database", whole.left(whole.size() / 2), CandidateCheck::NotADatabase);
        // Under the sentinel the bytes that arrived are the copy.
        QTest::newRow("the sentinel, the last 100 bytes missing")
            << shortWire(whole, 100, crcSentinel) << whole.left(whole.size() - 100) << CandidateCheck::NotADatabase;

        QTest::newRow("no bytes: nothing to keep") << paddedWire(QByteArray()) << QByteArray() << CandidateCheck::Usable;
        QByteArray tooLarge = paddedWire(whole);
        qToBigEndian(quint32(DownloadAssembler::maxDownloadSize + 1), tooLarge.data() + 4);
        QTest::newRow("too large at its first block: nothing to keep") << tooLarge << QByteArray() << CandidateCheck::Usable;
        QTest::newRow("short of its length field without the sentinel: nothing to keep")
            << shortWire(whole, 100, readTransferHeader(wrapDatabaseFile(whole)).crc) << QByteArray()
            << CandidateCheck::Usable;
    }
    void refusedCopyIsKeptAside()
    {
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, kept);
        QFETCH(CandidateCheck, why);
        removeUnitCopiesKept();
        QScopedPointer<DownloadWindow> w(consoleWindow());
        const QString liveFile = databaseFilePath(QLatin1String(LIVE_DATABASE_FILE));
        const QString before = dumpTables(liveFile);
        QVERIFY(before.contains(QStringLiteral("Console Teacher")));

        Warnings warnings;
        download(*w, wire);

        QCOMPARE(dumpTables(liveFile), before);
        if (kept.isNull()) {
            QCOMPARE(unitCopiesKept(), QStringList());
            QCOMPARE(Warnings::keptIn(), QStringList());
            return;
        }
        QCOMPARE(unitCopiesKept().size(), 1);
        const QString file = unitCopiesKept().constFirst();
        QVERIFY2(QRegularExpression(QStringLiteral("/ondrix5-from-unit-[0-9]{8}-[0-9]{6}\\.db$")).match(file).hasMatch(),
                 qPrintable(file));
        QCOMPARE(readAll(file), kept);
        QCOMPARE(Warnings::keptIn(), QStringList{file});
        const QString notPlaced = QStringLiteral("importDatabaseFromTU: the unit's copy was not put in place (refused: %1)")
                                      .arg(QLatin1String(describeCandidateCheck(why)));
        QVERIFY2(Warnings::lines().filter(notPlaced).size() == 1, qPrintable(Warnings::lines().join('\n')));
    }

    // A unit that serves the same refused copy at every request, in this
    // run or the next, has it kept once: each warning names that one file.
    // Another refused copy is kept beside it.
    void sameRefusedCopyIsKeptOnce()
    {
        removeUnitCopiesKept();
        const QByteArray copy = databaseBytes(scratch.path(), {"Unit"}, false, 13);
        QScopedPointer<DownloadWindow> w(consoleWindow());
        QStringList named;
        {
            Warnings warnings;
            download(*w, paddedWire(copy));
            download(*w, paddedWire(copy));
            named = Warnings::keptIn();
        }
        QCOMPARE(unitCopiesKept().size(), 1);
        const QString file = unitCopiesKept().constFirst();
        QCOMPARE(named, QStringList({file, file}));

        // The next start of the console.
        w.reset();
        w.reset(consoleWindow());
        {
            Warnings warnings;
            download(*w, paddedWire(copy));
            named = Warnings::keptIn();
        }
        QCOMPARE(unitCopiesKept(), QStringList{file});
        QCOMPARE(named, QStringList{file});
        QCOMPARE(readAll(file), copy);

        const QByteArray other = databaseBytes(scratch.path(), {"Other"}, false, 13);
        download(*w, paddedWire(other));
        QCOMPARE(unitCopiesKept().size(), 2);
        QCOMPARE(readAll(file), copy);
    }

    // A copy the checks refuse (of a version the store would clear) is
    // judged while the store stays open on the live file: the store is never
    // closed or opened again for it, and the console goes on with its
    // database. Here the disk also fills up as the download ends (at its
    // first file step), where a store that had closed could not open again
    // (the index of its log cannot be made) and the console would end.
    void aRefusedCopyNeverClosesTheStore_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("room on the disk") << false;
        QTest::newRow("the disk fills up as the download ends") << true;
    }
    void aRefusedCopyNeverClosesTheStore()
    {
        QFETCH(bool, fullDisk);
        const QByteArray copy = databaseBytes(scratch.path(), {"Unit"}, false, 13);
        testsupport::SmallDisk disk(QFileInfo(databaseFilePath(QLatin1String(LIVE_DATABASE_FILE))).absolutePath(),
                                    600 * 1024);
        if (!disk.isActive())
            QSKIP("no file system of its own can be mounted here");
        QScopedPointer<DownloadWindow> w(consoleWindow());
        const quint64 connection = w->db->connectionSerial();
        static testsupport::SmallDisk *toFill = nullptr;
        toFill = fullDisk ? &disk : nullptr;
        filesteps::setStepHook([](filesteps::Step, const QString &) {
            if (toFill)
                QVERIFY(toFill->fill());
            toFill = nullptr;
        });
        const auto unhook = qScopeGuard([] { filesteps::setStepHook(nullptr); });

        download(*w, paddedWire(copy));

        QCOMPARE(w->db->connectionSerial(), connection);
        QVERIFY(w->db->database().isOpen());
        QVERIFY(consoleTeacherAdded(*w));
        QCOMPARE(w->teacherPages, 1);
    }

    // A copy whose check is one step that never ends (SQLite stops a
    // statement only between its steps): a constraint that searches two
    // million characters for a million and one that are not there. Its
    // check is ended when its time is out; the copy is refused and kept,
    // the console's database stays as it was, and the console's events (its
    // heartbeat, the screen) run on meanwhile, never held up for two
    // seconds.
    void aCopyThatCannotBeJudgedInTime_isRefusedAndKeptWhileTheConsoleRuns()
    {
        const QByteArray copy = databaseBytes(
            scratch.path(), {"Unit"}, false, USER_VERSION,
            {QStringLiteral("PRAGMA writable_schema = ON"),
             QStringLiteral("UPDATE sqlite_master SET sql = replace(sql, 'name TEXT)', 'name TEXT, CHECK (instr("
                            "printf(''%.*c'', 2000000, ''a''), printf(''%.*c'', 1000000, ''a'') || ''b'') = 0))') "
                            "WHERE name = 'teacher'")});
        QVERIFY(copy.contains("instr"));
        QScopedPointer<DownloadWindow> w(consoleWindow());
        removeUnitCopiesKept();
        const QString liveFile = databaseFilePath(QLatin1String(LIVE_DATABASE_FILE));
        const QString before = dumpTables(liveFile);
        const int budget = setCandidateCheckBudget(1000);
        const auto restore = qScopeGuard([budget] { setCandidateCheckBudget(budget); });
        Warnings warnings;
        testsupport::EventLoopGaps gaps;

        download(*w, paddedWire(copy));

        const qint64 longest = gaps.longestMs();
        QVERIFY2(longest < 2000, QByteArray::number(longest).constData());
        QCOMPARE(Warnings::lines().filter(QStringLiteral("(refused: takes too long to check)")).size(), 1);
        QCOMPARE(unitCopiesKept(), Warnings::keptIn());
        QCOMPARE(Warnings::keptIn().size(), 1);
        QCOMPARE(readAll(Warnings::keptIn().constFirst()), copy);
        QCOMPARE(dumpTables(liveFile), before);
        QVERIFY(consoleTeacherAdded(*w));
        QCOMPARE(filesIn(QFileInfo(liveFile).absolutePath()).filter(QStringLiteral(".tmp")), QStringList());
    }

    // The console's events run while a copy is judged. A copy overtaken
    // meanwhile (a teacher logged in or out, the store opened again, the
    // demo begun) is not placed: it would replace a store it was never
    // asked for under a lesson that never wanted it. Nothing it would have
    // shown is shown.
    void aCopyOvertakenWhileJudged_isNotPlaced_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("a login or logout") << "lesson";
        QTest::newRow("the store opened again") << "store";
        QTest::newRow("the demo began") << "demo";
    }
    void aCopyOvertakenWhileJudged_isNotPlaced()
    {
        QFETCH(QString, meanwhile);
        const QString slow = testsupport::slowCandidateChecker(scratch.path(), 0.5);
        QVERIFY(!slow.isEmpty());
        const QString checker = setCandidateChecker(slow);
        const auto restore = qScopeGuard([checker] { setCandidateChecker(checker); });
        QScopedPointer<DownloadWindow> w(consoleWindow());
        const QString liveFile = databaseFilePath(QLatin1String(LIVE_DATABASE_FILE));
        const QString before = dumpTables(liveFile);
        bool overtaken = false;
        QTimer overtaker;
        connect(&overtaker, &QTimer::timeout, [&] {
            if (!candidateBeingJudged() || overtaken)
                return;
            overtaken = true;
            if (meanwhile == QLatin1String("lesson")) {
                w->logoutTeacher();
            } else if (meanwhile == QLatin1String("store")) {
                w->db->closeDatabase();
                w->db->initializeDatabase();
            } else {
                w->setDemoMode(true);
            }
        });
        overtaker.start(20);
        LoopbackUnit unit(paddedWire(databaseBytes(scratch.path(), {"Unit"})));
        QVERIFY(unit.bound);
        w->teacherPages = 0;
        w->startDownload();
        QTRY_VERIFY_WITH_TIMEOUT(overtaken && !candidateBeingJudged(), 60000);
        w->stopDatabaseDownloadRetry();
        w->setDemoMode(false);

        QCOMPARE(dumpTables(liveFile), before);
        QVERIFY(w->db->database().isOpen());
        QVERIFY(consoleTeacherAdded(*w));
        QCOMPARE(w->teacherPages, 0);
        QCOMPARE(w->quits, 0);
    }

    // While a copy is judged no other is asked for: what it brought could
    // not be judged before the first is. The retry asks once it is.
    void noCopyIsAskedForWhileAnotherIsJudged()
    {
        const QString slow = testsupport::slowCandidateChecker(scratch.path(), 0.5);
        QVERIFY(!slow.isEmpty());
        const QString checker = setCandidateChecker(slow);
        const auto restore = qScopeGuard([checker] { setCandidateChecker(checker); });
        QScopedPointer<DownloadWindow> w(consoleWindow());
        const QString other = writeBeside(databaseFilePath(QLatin1String(LIVE_DATABASE_FILE)),
                                          databaseBytes(scratch.path(), {"Other"}));
        QVERIFY(!other.isEmpty());
        const auto removeOther = qScopeGuard([other] { removeSqliteFiles(other); });
        LoopbackUnit unit(paddedWire(databaseBytes(scratch.path(), {"Unit"})));
        QVERIFY(unit.bound);
        bool asked = false;
        QTimer asker;
        connect(&asker, &QTimer::timeout, [&] {
            if (candidateBeingJudged() && !asked) {
                asked = true;
                w->startDownload();
            }
        });
        asker.start(20);
        w->teacherPages = 0;

        QCOMPARE(judgeCandidate(other, CandidateUse::Download), CandidateCheck::Usable);

        QVERIFY(asked);
        QCOMPARE(unit.readRequests, 0);
        QTRY_VERIFY_WITH_TIMEOUT(w->teacherPages > 0, 60000);
        QCOMPARE(unit.readRequests, 1);
        QCOMPARE(names(databaseFilePath(QLatin1String(LIVE_DATABASE_FILE))), QStringList{"Unit"});
    }

    // A copy that arrives while another is judged could not be judged
    // before that one is: it is neither placed nor refused, and the retry
    // asks for it again.
    void aCopyThatArrivesWhileAnotherIsJudged_isAskedForAgain()
    {
        // The judging lasts until the copy that arrived meanwhile has ended
        // its download, on a slow machine too; the time it is given does not
        // end it first.
        const QString gate = scratch.filePath(QStringLiteral("judge-now"));
        QFile::remove(gate);
        const QString gated = testsupport::gatedCandidateChecker(scratch.path(), gate);
        QVERIFY(!gated.isEmpty());
        const QString checker = setCandidateChecker(gated);
        const int budget = setCandidateCheckBudget(120000);
        const auto restore = qScopeGuard([checker, budget] {
            setCandidateChecker(checker);
            setCandidateCheckBudget(budget);
        });
        QScopedPointer<DownloadWindow> w(consoleWindow());
        const QString liveFile = databaseFilePath(QLatin1String(LIVE_DATABASE_FILE));
        const QString before = dumpTables(liveFile);
        const QString other = writeBeside(liveFile, databaseBytes(scratch.path(), {"Other"}));
        QVERIFY(!other.isEmpty());
        const auto removeOther = qScopeGuard([other] { removeSqliteFiles(other); });
        removeUnitCopiesKept();
        LoopbackUnit unit(paddedWire(databaseBytes(scratch.path(), {"Unit"})));
        QVERIFY(unit.bound);
        unit.holding = true;
        w->teacherPages = 0;
        w->startDownload();
        QTRY_VERIFY(w->transferSession.current() == TransferKind::Download);
        QTimer releaser;
        connect(&releaser, &QTimer::timeout, [&] {
            if (candidateBeingJudged() && unit.holding)
                unit.release();
            else if (!unit.holding && w->transferSession.current() != TransferKind::Download)
                testsupport::writeFile(gate, QByteArray());
        });
        releaser.start(20);

        QCOMPARE(judgeCandidate(other, CandidateUse::Download), CandidateCheck::Usable);

        QCOMPARE(unit.readRequests, 1);
        QVERIFY(w->transferSession.current() != TransferKind::Download);
        QCOMPARE(w->teacherPages, 0);
        QCOMPARE(unitCopiesKept(), QStringList());
        QCOMPARE(dumpTables(liveFile), before);
        QTRY_VERIFY_WITH_TIMEOUT(w->teacherPages > 0, 60000);
        QCOMPARE(unit.readRequests, 2);
        QCOMPARE(names(liveFile), QStringList{"Unit"});
    }

    // An export asked for while a copy is judged goes once the copy is
    // judged and placed, as it would have had the judging taken no time:
    // it carries the placed copy, and meanwhile no copy of it is made.
    void anExportAskedForWhileACopyIsJudged_goesAfterIt()
    {
        const QString slow = testsupport::slowCandidateChecker(scratch.path(), 0.5);
        QVERIFY(!slow.isEmpty());
        const QString checker = setCandidateChecker(slow);
        const auto restore = qScopeGuard([checker] { setCandidateChecker(checker); });
        QScopedPointer<DownloadWindow> w(consoleWindow());
        const QString exportCopy = databaseFilePath(QLatin1String(EXPORT_DATABASE_FILE));
        QVERIFY(removeSqliteFiles(exportCopy));
        bool asked = false;
        bool madeMeanwhile = false;
        QTimer asker;
        connect(&asker, &QTimer::timeout, [&] {
            if (!candidateBeingJudged() || asked)
                return;
            asked = true;
            w->exportDatabaseToTU();
            madeMeanwhile = QFile::exists(exportCopy);
        });
        asker.start(20);

        download(*w, paddedWire(databaseBytes(scratch.path(), {"Unit"})));

        QVERIFY(asked);
        QVERIFY(!madeMeanwhile);
        QTRY_VERIFY(QFile::exists(exportCopy));
        QCOMPARE(names(exportCopy), QStringList{"Unit"});
    }

    // A unit that serves another refused copy at every request fills no
    // disk: the copies kept from it stay within their bound, and no keep
    // eats into the free space kept for the database (here more than the
    // disk has). A copy over either is not kept, the warning says why, and
    // the console goes on with its own database.
    void refusedCopiesStayWithinTheirBound_data()
    {
        QTest::addColumn<bool>("roomForTheDatabase"); // else the copies' own bound
        QTest::addColumn<int>("keptBeforeTheBound");
        QTest::addColumn<QString>("why");
        QTest::newRow("the copies kept at their bound")
            << false << 2
            << QStringLiteral("the unit's copy is not kept: the copies kept from the unit take %1 bytes, and its %2 "
                              "more would pass their bound of %3 (removing older \"ondrix5-from-unit-...\" files "
                              "makes room)");
        QTest::newRow("no room left for the database")
            << true << 0
            << QStringLiteral("the unit's copy is not kept: the disk has %1 bytes free, and its %2 would leave less "
                              "than the %3 kept free for the database");
    }
    void refusedCopiesStayWithinTheirBound()
    {
        QFETCH(bool, roomForTheDatabase);
        QFETCH(int, keptBeforeTheBound);
        QFETCH(QString, why);
        removeUnitCopiesKept();
        QList<QByteArray> copies;
        for (const char *teacher : {"Unit One", "Unit Two", "Unit Six"})
            copies << databaseBytes(scratch.path(), {QLatin1String(teacher)}, false, 13);
        const qint64 size = copies.first().size();
        for (const QByteArray &copy : copies)
            QCOMPARE(copy.size(), size);
        const KeepBound bound = roomForTheDatabase ? KeepBound{-1, std::numeric_limits<qint64>::max() / 2}
                                                   : KeepBound{2 * size, -1};
        const KeepBound previous = setUnitCopyKeepBound(bound);
        const auto restore = qScopeGuard([previous] { setUnitCopyKeepBound(previous); });
        QScopedPointer<DownloadWindow> w(consoleWindow());
        const QString before = dumpTables(live);
        QStringList lines;
        {
            Warnings warnings;
            for (const QByteArray &copy : copies)
                download(*w, paddedWire(copy));
            lines = Warnings::lines();
        }

        QCOMPARE(dumpTables(live), before);
        QList<QByteArray> keptCopies;
        for (const QString &file : unitCopiesKept())
            keptCopies << readAll(file);
        QCOMPARE(keptCopies.size(), keptBeforeTheBound);
        for (int i = 0; i < keptBeforeTheBound; ++i)
            QVERIFY(keptCopies.contains(copies.at(i)));
        const QRegularExpression notKept(QRegularExpression::escape(QStringLiteral(
                                             "importDatabaseFromTU: the unit's copy was not put in place (refused: "))
                                         + QStringLiteral(".*\\), keeping the database as it is; ")
                                         + QRegularExpression::escape(
                                               why.arg(roomForTheDatabase ? QStringLiteral("FREE")
                                                                          : QString::number(keptBeforeTheBound * size),
                                                       QString::number(size),
                                                       QString::number(roomForTheDatabase ? bound.freeAtLeast
                                                                                          : bound.keptAtMost)))
                                               .replace(QStringLiteral("FREE"), QStringLiteral("[0-9]+"))
                                         + QLatin1Char('$'));
        QVERIFY2(lines.filter(notKept).size() == copies.size() - keptBeforeTheBound, qPrintable(lines.join('\n')));
    }

    // Each file step of a refused download fails in turn (alone, or with
    // every step after it): the console's database stays as it was, and a
    // file the warning names holds the unit's copy whole; when none is
    // named, none is there.
    void failingStepWhileKeepingClaimsNothing_data()
    {
        QTest::addColumn<bool>("onward");
        QTest::newRow("one step fails") << false;
        QTest::newRow("every step from there fails") << true;
    }
    void failingStepWhileKeepingClaimsNothing()
    {
        QFETCH(bool, onward);
        const QByteArray copy = databaseBytes(scratch.path(), {"Unit"}, false, 13);
        const QString liveFile = databaseFilePath(QLatin1String(LIVE_DATABASE_FILE));
        int failures = 0;
        int keptWithAFailure = 0;
        // One window for every step: a refused copy leaves the store and
        // the window's state as they were, and what is kept is known only
        // by the files (they go before each step).
        QScopedPointer<DownloadWindow> w(consoleWindow());
        for (int k = 1;; ++k) {
            removeUnitCopiesKept();
            const QString before = dumpTables(liveFile);
            Warnings warnings;
            filesteps::failAtStep(k, onward);
            download(*w, paddedWire(copy));
            const QString failed = filesteps::failedStep();
            filesteps::failAtStep(0);
            const QByteArray step = QByteArray::number(k) + ": " + failed.toUtf8();

            QVERIFY2(dumpTables(liveFile) == before, step.constData());
            const QStringList named = Warnings::keptIn();
            QVERIFY2(unitCopiesKept() == named, step.constData());
            if (!named.isEmpty())
                QVERIFY2(readAll(named.constFirst()) == copy, step.constData());
            // A private copy whose removal failed is the next start's to
            // remove; nothing half-written of a kept copy stays.
            for (const QString &f : filesIn(QFileInfo(liveFile).absolutePath()))
                QVERIFY2(!f.startsWith(QLatin1String("ondrix5-from-unit")) || !f.endsWith(QLatin1String(".tmp")),
                         qPrintable(f + " " + step));
            QVERIFY(removeTemporaryLeftovers(QFileInfo(liveFile).absolutePath(), replacedFileNames()));
            if (failed.isEmpty()) {
                QCOMPARE(named.size(), 1);
                break;
            }
            ++failures;
            if (!named.isEmpty())
                ++keptWithAFailure;
        }
        // The keeping's own steps failed too, not only the placement's.
        QVERIFY(failures >= 8);
        QVERIFY(failures > keptWithAFailure);
    }

    // The unit's copy passed every check and took the live name, yet the
    // store opens it only by clearing it: the console's database goes back,
    // and the unit's copy, as it came, is kept.
    void copyThatDoesNotOpenIsKeptAside()
    {
        removeUnitCopiesKept();
        QScopedPointer<DownloadWindow> w(consoleWindow());
        const QString liveFile = databaseFilePath(QLatin1String(LIVE_DATABASE_FILE));
        const QString before = dumpTables(liveFile);
        ClearingStoreInPlace swapped(w->db);
        QVERIFY(swapped.holding());
        const QByteArray copy = databaseBytes(scratch.path(), {"Unit"});
        QStringList named;
        {
            Warnings warnings;
            download(*w, paddedWire(copy));
            named = Warnings::keptIn();
        }
        QVERIFY(swapped.giveBack());

        QCOMPARE(swapped.clearing.clearingOpens, 0);
        QCOMPARE(dumpTables(liveFile), before);
        QCOMPARE(unitCopiesKept().size(), 1);
        QCOMPARE(named, unitCopiesKept());
        QCOMPARE(readAll(named.constFirst()), copy);
    }

    // No live file was there to keep, and the store opens the unit's copy
    // only by clearing it: the rolling copy, from an earlier download, holds
    // data the teacher replaced long ago and does not come back. The run
    // ends rather than show default rows.
    void copyThatDoesNotOpen_withNoLiveFile_bringsBackNoOlderCopy()
    {
        DownloadWindow w;
        if (!w.db) {
            w.db = new WelkoDatabase;
            QVERIFY(w.db->initializeDatabase());
        }
        const QString liveFile = databaseFilePath(QLatin1String(LIVE_DATABASE_FILE));
        const QString keptFile = databaseFilePath(QLatin1String(PREVIOUS_DATABASE_FILE));
        WelkoDatabase *real = w.db;
        real->closeDatabase();
        QVERIFY(removeSqliteFiles(liveFile));
        QVERIFY(writeAll(keptFile, databaseBytes(scratch.path(), {"Older"})));
        ClearingStore clearing;
        clearing.clearingOpens = 1;
        w.db = &clearing;
        // The window closes and deletes the store it holds when it goes:
        // its own again, also when a check below fails.
        const auto giveBack = qScopeGuard([&] { w.db = real; });
        LoopbackUnit unit(paddedWire(databaseBytes(scratch.path(), {"Unit"})));
        QVERIFY(unit.bound);
        w.pairWithLoopbackUnit();

        w.startDownload();
        // Each copy is judged by a program of its own, which a loaded
        // machine starts slowly.
        QTRY_VERIFY_WITH_TIMEOUT(w.quits + w.teacherPages > 0, 60000);
        w.db = real;
        clearing.closeDatabase();

        QCOMPARE(clearing.clearingOpens, 0);
        QCOMPARE(w.quits, 1);
        QVERIFY(!names(liveFile).contains(QStringLiteral("Older")));
        QCOMPARE(names(keptFile), QStringList({"Older"}));
    }

    // The store was closed but its log still holds the last change (a crash
    // left it): the change belongs in the kept copy and must not be replayed
    // into the downloaded one.
    void foldsALeftOverLogIntoTheKeptCopy()
    {
        QVERIFY(liveWithLog(live));

        QCOMPARE(placeDownloadedDatabase(databaseBytes(scratch.path(), {"Unit"}), live, kept),
                 DownloadPlacement::Placed);
        QVERIFY(!QFile::exists(live + QStringLiteral("-wal")));
        QCOMPARE(names(live), QStringList({"Unit"}));
        QCOMPARE(names(kept), QStringList({"Checkpointed", "Only in the log"}));
    }

    // The live file is gone but its log is still there (removed by hand, or
    // by a crash of some other tool): the log holds pages of a database that
    // no longer exists, and must not be replayed into the copy that takes
    // the live name.
    void dropsTheLogOfAMissingLiveFile()
    {
        QVERIFY(liveWithLog(live));
        QVERIFY(QFile::remove(live));
        QVERIFY(QFile::exists(live + QStringLiteral("-wal")));

        QCOMPARE(placeDownloadedDatabase(databaseBytes(scratch.path(), {"Unit"}), live, kept),
                 DownloadPlacement::Placed);
        QCOMPARE(names(live), QStringList({"Unit"}));
        QVERIFY(!QFile::exists(live + QStringLiteral("-wal")));
        QCOMPARE(sqlValue(live, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    }

    // Each file step of a placement fails in turn (alone, or with every step
    // after it, as on a disk that has gone): the live name holds one whole
    // database, the old one or the unit's, and when it is the unit's the old
    // one is the kept copy.
    void everyFailingStepLosesNothing_data()
    {
        QTest::addColumn<bool>("onward");
        QTest::addColumn<bool>("logLeft");
        QTest::addColumn<int>("version");
        QTest::newRow("one step fails") << false << false << USER_VERSION;
        QTest::newRow("every step from there fails") << true << false << USER_VERSION;
        QTest::newRow("one step fails, log left beside the live file") << false << true << USER_VERSION;
        QTest::newRow("every step from there fails, log left beside the live file") << true << true << USER_VERSION;
        QTest::newRow("one step fails, a copy to convert") << false << false << 11;
        QTest::newRow("every step from there fails, a copy to convert") << true << false << 11;
    }
    void everyFailingStepLosesNothing()
    {
        QFETCH(bool, onward);
        QFETCH(bool, logLeft);
        QFETCH(int, version);
        const QByteArray unit = databaseBytes(scratch.path(), {"Unit"}, false, version);
        const QStringList before{"Checkpointed", "Only in the log"};
        int failures = 0;
        for (int k = 1;; ++k) {
            init();
            QVERIFY(writeAll(kept, databaseBytes(scratch.path(), {"Earlier"})));
            if (logLeft) {
                QVERIFY(liveWithLog(live));
            } else {
                QVERIFY(writeAll(live, databaseBytes(scratch.path(), before)));
            }
            filesteps::failAtStep(k, onward);
            const DownloadPlacement placement = placeDownloadedDatabase(unit, live, kept);
            const QString failed = filesteps::failedStep();
            filesteps::failAtStep(0);
            const QByteArray step = QByteArray::number(k) + ": " + failed.toUtf8();

            const QStringList now = names(live);
            if (failed.isEmpty()) {
                QCOMPARE(placement, DownloadPlacement::Placed);
                QCOMPARE(now, QStringList({"Unit"}));
                QCOMPARE(names(kept), before);
                QCOMPARE(sqlValue(live, QStringLiteral("PRAGMA user_version")).toInt(), USER_VERSION);
                break;
            }
            ++failures;
            QCOMPARE(sqlValue(live, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
            if (placement == DownloadPlacement::Placed) {
                QVERIFY2(now == QStringList({"Unit"}), step.constData());
                QVERIFY2(sqlValue(live, QStringLiteral("PRAGMA user_version")).toInt() == USER_VERSION,
                         step.constData());
                QVERIFY2(names(kept) == before, step.constData());
            } else {
                QVERIFY2(now == before, step.constData());
                const QStringList keptNow = names(kept);
                QVERIFY2(keptNow == before || keptNow == QStringList({"Earlier"}), step.constData());
            }
        }
        QVERIFY(failures >= 8);
    }

    void leavesEverythingAsItWasWhenAStepFails()
    {
        const QByteArray before = databaseBytes(scratch.path(), {"Live"});
        const QByteArray copy = databaseBytes(scratch.path(), {"Unit"});
        QVERIFY(writeAll(live, before));

        // No folder for the copy.
        const QString nowhere = scratch.path() + QStringLiteral("/missing/ondrix5.db");
        QCOMPARE(placeDownloadedDatabase(copy, nowhere, kept), DownloadPlacement::NotWritten);

        // The previous file cannot be kept: the copy does not go in either.
        const QString noKeep = scratch.path() + QStringLiteral("/missing/kept.db");
        QCOMPARE(placeDownloadedDatabase(copy, live, noKeep), DownloadPlacement::NotKeptAside);
        QCOMPARE(readAll(live), before);

        // Something that is not a file sits where the rolling copy goes.
        QVERIFY(QDir().mkpath(kept + QStringLiteral("/blocked")));
        QCOMPARE(placeDownloadedDatabase(copy, live, kept), DownloadPlacement::NotKeptAside);
        QCOMPARE(readAll(live), before);
        QCOMPARE(filesIn(folder), QStringList({"ondrix5.db"}));
    }
};

QTEST_MAIN(TestDatabaseDownload)
#include "tst_databasedownload.moc"
