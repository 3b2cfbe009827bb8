// The console's file transfer against the simulated unit on another bench
// host: the window's own transfer socket and data store, the unit's file
// channel on port 69 scripted line by line.
#include "storefixture.h"
#include "linktestsupport.h"
#include "testsupport.h"

#include "app/consoleresources.h"
#include "app/startup.h"
#include "datastore/databasefiles.h"
#include "datastore/databasepaths.h"
#include "datastore/filesteps.h"
#include "datastore/welkodatabase.h"
#include "labcontrol/databasedownload.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

const QString Console = QStringLiteral("192.0.2.1");
const QString Unit = QStringLiteral("192.0.2.2");
// A second address of the unit's host, for answers from another host.
const QString UnitAlias = QStringLiteral("192.0.2.102");
const quint32 UnitIp = QHostAddress(Unit).toIPv4Address();

// How long a test waits for what must happen: with room for a slow or busy
// machine, since only a failing test waits it out. Waits that must see
// nothing happen are short and named where they are.
constexpr int Room = 30000;

const QString CompleteText =
    QStringLiteral("The firmware update is complete. Reboot the Teacher Unit by toggling the power switch.");
const QString FailedText = QStringLiteral("The firmware update failed. Restart the Teacher Unit and try again.");

enum class Outcome {
    Placed,   // accepted, and the copy is the live database now
    Kept,     // the download ends, but the copy is no whole database: the live one stays
    Rejected, // the check failed: nothing changes, the retry goes on
    Ignored,  // the console never took the answers as the unit's
};

QByteArray pattern(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 7;
    for (char &c : bytes) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    return bytes;
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QStringList teacherNamesIn(const QString &file)
{
    QStringList out;
    for (const QVariantList &r : sqlRows(file, QStringLiteral("SELECT name FROM teacher ORDER BY id")))
        out << r.value(0).toString();
    return out;
}

// Waits in an event loop, which serves each datagram as it arrives: waitUntil
// sleeps between its looks, which costs a lock-step transfer milliseconds a
// block.
bool waitServing(const std::function<bool()> &condition, int timeoutMs)
{
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    look.start(20);
    loop.exec();
    return condition();
}

// The files the store keeps aside under dated names, in its folder.
QStringList datedFiles()
{
    const QFileInfo live(databaseFilePath(QLatin1String(LIVE_DATABASE_FILE)));
    return live.dir().entryList({QStringLiteral("ondrix5-old-*.db")}, QDir::Files, QDir::Name);
}

// The warning of a download that replaced changes the unit never took, naming
// the dated file they were kept in.
void expectChangesKeptAside()
{
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^importDatabaseFromTU: the unit's copy replaced changes it never "
                                            "took; they are kept in \".*/ondrix5-old-[0-9]{8}-[0-9]{6}\\.db\"$"));
}

// The warning of a download that replaced changes the unit never took,
// naming exactly the file they are kept in.
void expectChangesKeptIn(const QString &file)
{
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^importDatabaseFromTU: the unit's copy replaced changes it never "
                                            "took; they are kept in \""
                                            + QRegularExpression::escape(file) + "\"$"));
}

// Options of the test program run as a console of its own, which the test
// kills (below).
const char *const oweOption = "--owe-and-wait";
const char *const writeOption = "--write-and-wait";
const char *const downloadOption = "--download-and-die";

const QString writtenBeforeTheCopy = QStringLiteral("Written Before The Copy");

const char *const exchangeOption = "--exchange-and-write";
const char *const otherConsoleOption = "--other-console-uploads";

const QString writtenAfterTheExchange = QStringLiteral("Written After The Exchange");
const QString writtenWhileItWent = QStringLiteral("Written While It Went");
const QString otherConsolesTeacher = QStringLiteral("Other Console's Teacher");

} // namespace

Q_DECLARE_METATYPE(Outcome)

// The main window with the start screen played by the test: what the
// transfer shows is recorded, and the link sees the start screen as set here.
class TransferWindow : public MainWindow
{
public:
    bool startScreenVisible = false;
    StartScreenPage startScreenPage = StartScreenPage::Other;

    int progressMaximum = -1;
    QList<int> progress;
    QStringList labels;
    int teacherRefreshes = 0;
    int teacherPages = 0;
    int quits = 0;

    void forgetShown()
    {
        progressMaximum = -1;
        progress.clear();
        labels.clear();
        teacherRefreshes = teacherPages = quits = 0;
    }

    // What the link does when the unit names this console on the search page.
    void startDownload() { linkStartDatabaseDownload(); }
    // What the link does when the unit names another console.
    void showTakeoverPage() { linkShowStartScreenPage(StartScreenPage::LogoutOtherTeacher); }

protected:
    bool linkStartScreenVisible() const override { return startScreenVisible; }
    StartScreenPage linkStartScreenPage() const override { return startScreenPage; }

    void transferSetFirmwareProgressMaximum(int maximum) override { progressMaximum = maximum; }
    void transferSetFirmwareProgress(int value) override { progress << value; }
    void transferSetFirmwareLabel(const QString &text) override { labels << text; }
    void transferRefreshTeachers() override { ++teacherRefreshes; }
    void transferShowTeacherPage() override
    {
        ++teacherPages;
        startScreenPage = StartScreenPage::Teacher;
    }
    void transferQuit() override { ++quits; }
};

namespace {

// Run as its own process by the test: a console that makes a copy of its
// database while no unit is paired, goes on in Demo Mode, and waits to be
// killed.
int oweAndWait(int argc, char **argv)
{
    QApplication app(argc, argv);
    initConsoleResources();
    MainWindow w;
    w.db->addTeacher(QStringLiteral("Written While Away"));
    w.exportDatabaseToTU();
    if (!w.owedCopy().isOwed())
        return 3;
    w.demoMode = true;
    w.db->addTeacher(QStringLiteral("Demo Teacher"));
    std::fputs("owed\n", stdout);
    std::fflush(stdout);
    return app.exec();
}

// A console that writes to its database, in Demo Mode or not, and is killed
// before any copy is made (as when the class settings are killed before
// Done).
int writeAndWait(int argc, char **argv)
{
    QApplication app(argc, argv);
    initConsoleResources();
    MainWindow w;
    w.demoMode = argc > 2 && std::strcmp(argv[2], "demo") == 0;
    w.db->addTeacher(writtenBeforeTheCopy);
    std::fputs("written\n", stdout);
    std::fflush(stdout);
    return app.exec();
}

// A console paired with the unit by hand, on a clock that never lets the
// pairing time out, as the tests' own window is.
void pairByHand(MainWindow &w)
{
    w.linkClock = [] { return qint64(0); };
    w.lastPairingTime = 0;
    w.statePacket.peerAddress = UnitIp;
}

// Runs until the upload under way has ended, then says `what` and waits to be
// killed.
void sayOnceTheUploadEnds(MainWindow &w, const char *what, const std::function<void()> &then = {})
{
    auto *look = new QTimer(&w);
    QObject::connect(look, &QTimer::timeout, &w, [&w, look, what, then] {
        if (w.transferSession.current() != TransferKind::None)
            return;
        look->stop();
        if (then)
            then();
        std::fputs(what, stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
    });
    look->start(10);
}

// A console that exchanges a copy with the unit and writes: "after" once the
// unit has taken the copy whole ("written"); "during" while the copy goes
// out, saying "uploaded" once the unit has taken it; "during-killed" the
// same, saying "written" at once, while the copy still goes out.
int exchangeAndWrite(int argc, char **argv)
{
    QApplication app(argc, argv);
    initConsoleResources();
    MainWindow w;
    pairByHand(w);
    const QByteArray when = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    w.exportDatabaseToTU();
    if (when == "after") {
        sayOnceTheUploadEnds(w, "written", [&w] { w.db->addTeacher(writtenAfterTheExchange); });
    } else {
        w.db->addTeacher(writtenWhileItWent);
        if (when == "during-killed") {
            std::fputs("written\n", stdout);
            std::fflush(stdout);
        } else {
            sayOnceTheUploadEnds(w, "uploaded");
        }
    }
    return app.exec();
}

// Another console, with a data folder of its own: it adds a teacher, sends
// its copy to the unit, says "uploaded" once the unit has taken it whole and
// waits to be killed.
int otherConsoleUploads(int argc, char **argv)
{
    QApplication app(argc, argv);
    initConsoleResources();
    MainWindow w;
    pairByHand(w);
    w.db->addTeacher(otherConsolesTeacher);
    w.exportDatabaseToTU();
    sayOnceTheUploadEnds(w, "uploaded");
    return app.exec();
}

QString liveForKill;

// A console that asks the unit for its copy on the search page and dies on
// the way to placing it: "before" at the step that would rename the copy
// onto the live name, "after" once it has, as the store opens on it.
int downloadAndDie(int argc, char **argv)
{
    QApplication app(argc, argv);
    initConsoleResources();
    TransferWindow w;
    w.linkClock = [] { return qint64(0); };
    w.lastPairingTime = 0;
    w.statePacket.peerAddress = UnitIp;
    w.startScreenVisible = true;
    w.startScreenPage = StartScreenPage::Connect;
    liveForKill = databaseFilePath(QLatin1String(LIVE_DATABASE_FILE));
    if (argc > 2 && std::strcmp(argv[2], "before") == 0) {
        filesteps::setStepHook([](filesteps::Step step, const QString &path) {
            if (step == filesteps::Step::Rename && path == liveForKill)
                ::kill(::getpid(), SIGKILL);
        });
    } else {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            if (text.startsWith(QLatin1String("database initialization: initializing database")))
                ::kill(::getpid(), SIGKILL);
        });
    }
    w.startDownload();
    return app.exec();
}

} // namespace

class TestFileTransfer : public QObject
{
    Q_OBJECT

    TransferWindow *w = nullptr;
    TuSim sim;
    QList<QJsonObject> events; // what the unit reported, as seen by waitEvent
    QString scratch;
    QString consoleCopy;      // the console's database as each test starts
    QString unitCopy;         // the unit's database copy
    QStringList consoleNames;
    QStringList unitNames;
    bool failed = false;

    QStringList teacherNames()
    {
        QStringList out;
        w->db->forEachTeacher([&](const Teacher &t) { out << t.name; });
        return out;
    }

    QString livePath() const { return databaseFilePath(QLatin1String(LIVE_DATABASE_FILE)); }
    QString keptPath() const { return databaseFilePath(QLatin1String(PREVIOUS_DATABASE_FILE)); }
    QString exportPath() const { return databaseFilePath(QLatin1String(EXPORT_DATABASE_FILE)); }
    QString markerPath() const { return databaseFilePath(QLatin1String(OWED_EXPORT_MARKER_FILE)); }

    void restoreConsoleDatabase()
    {
        if (teacherNames() == consoleNames)
            return;
        w->db->closeDatabase();
        QVERIFY(removeSqliteFiles(livePath()));
        QVERIFY(QFile::copy(consoleCopy, livePath()));
        QVERIFY(w->db->initializeDatabase());
        QCOMPARE(teacherNames(), consoleNames);
    }

    // Waits for a report of the unit, keeping every report seen on the way.
    QJsonObject waitEvent(const std::function<bool(const QJsonObject &)> &accept, int timeoutMs)
    {
        return sim.waitFor(
            [&](const QJsonObject &o) {
                events << o;
                return accept(o);
            },
            timeoutMs);
    }

    QJsonObject waitEvent(const QString &name, int timeoutMs = Room)
    {
        return waitEvent([&](const QJsonObject &o) { return o.value("event") == name; }, timeoutMs);
    }

    // The end of a copy the unit sent to the last block (a request cut short
    // by a newer one also ends with a report, marked incomplete).
    bool waitServed(int timeoutMs = Room)
    {
        return !waitEvent([](const QJsonObject &o) { return o.value("event") == "served" && o.value("complete").toBool(); },
                          timeoutMs)
                    .isEmpty();
    }

    void pump(int ms)
    {
        waitEvent([](const QJsonObject &) { return false; }, ms);
    }

    // Datagrams of this opcode the unit received (1 read request, 2 write
    // request, 3 DATA, 4 ACK).
    int received(int opcode) const
    {
        int n = 0;
        for (const QJsonObject &o : events)
            if (o.value("event") == "filerx" && o.value("op").toInt() == opcode)
                ++n;
        return n;
    }

    // The unit's copy grown by a student whose name is `bytes` random hex
    // digits, so that it takes as many blocks as a test needs (a table of
    // the copy's own would not be placed).
    QString grownUnitCopy(const QString &name, int bytes)
    {
        const QString path = scratch + QLatin1Char('/') + name;
        if (QFile::exists(path))
            return path;
        if (!QFile::copy(unitCopy, path)
            || !sqlExec(path, {QStringLiteral("INSERT INTO student (name, class) VALUES (hex(randomblob(%1)), 1)")
                                   .arg(bytes / 2)}))
            return QString();
        return path;
    }

    // What the start screen does for a firmware update: the upload, then its
    // 3 s watchdog, whose expiry reports the failure and ends the upload.
    void startFirmwareUpload(const QString &image)
    {
        w->exportFileToTU(QStringLiteral("firmware-tu.bin"), image, false);
        w->firmwareUploadTimer = new QTimer(w);
        w->firmwareUploadTimer->setInterval(3000);
        connect(w->firmwareUploadTimer, &QTimer::timeout, w, [this] {
            failed = true;
            w->labels << FailedText;
            w->firmwareUploadTimer->deleteLater();
            w->firmwareUploadTimer = nullptr;
            w->abandonFirmwareUpload();
        });
        w->firmwareUploadTimer->start();
    }

    // The retry timer's looks go on until the console gives the owed copy up
    // and asks for the unit's copy.
    void giveOwedCopyUp()
    {
        QTest::ignoreMessage(QtWarningMsg,
                             "importDatabaseFromTU: the unit took no copy of the database in 3 attempts, "
                             "asking for its copy");
        for (int look = 0; look < 10 && w->owedCopy().isOwed(); ++look)
            QVERIFY(QMetaObject::invokeMethod(w->importRetryTimer, "timeout"));
        QVERIFY(!w->owedCopy().isOwed());
        QCOMPARE(w->transferSession.current(), TransferKind::Download);
    }

    // Back to a window as each test starts it: logged out, waiting for the
    // unit's copy on a clock that never lets the pairing time out.
    void prepareWindow()
    {
        w->linkClock = [] { return qint64(0); };
        w->lastPairingTime = 0;
        w->statePacket.peerAddress = UnitIp;
        w->demoMode = false;
        w->startScreenVisible = true;
        w->startScreenPage = StartScreenPage::Connect;
        w->forgetShown();
    }

    // The window of the next start of the console, after the one in use
    // (if any) has closed, with what start-up does beside it: what a killed
    // run left of temporary files goes once the window holds the port.
    void restartConsole()
    {
        delete w;
        w = nullptr;
        w = new TransferWindow;
        removeLeftoverFiles();
        prepareWindow();
        // The new window's first pass through its events, before any
        // transfer of the test's.
        QCoreApplication::processEvents();
    }

    // Runs the test program as a console of its own with these arguments
    // (the window of this process closed, since both would take the same
    // ports): until it writes `until` and is killed (SIGKILL), or, with
    // `until` empty, until it dies by itself. No window is left open: the
    // test opens the one of the next start (restartConsole).
    void runKilledConsole(const QStringList &arguments, const QByteArray &until, const QString &dataHome = QString())
    {
        delete w;
        w = nullptr;
        QProcess console;
        console.setProgram(QCoreApplication::applicationFilePath());
        console.setArguments(arguments);
        if (!dataHome.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
            console.setProcessEnvironment(environment);
        }
        console.setStandardErrorFile(scratch + QStringLiteral("/console-stderr.txt"));
        console.start();
        QByteArray said;
        QElapsedTimer clock;
        clock.start();
        while ((until.isEmpty() || !said.contains(until)) && console.state() != QProcess::NotRunning
               && clock.elapsed() < 30000) {
            console.waitForReadyRead(100);
            said += console.readAllStandardOutput();
        }
        if (!until.isEmpty()) {
            QVERIFY2(said.contains(until), said.constData());
            console.kill(); // SIGKILL
        }
        if (console.state() != QProcess::NotRunning)
            QVERIFY2(console.waitForFinished(10000),
                     readFile(scratch + QStringLiteral("/console-stderr.txt")).right(2000).constData());
        QCOMPARE(console.exitStatus(), QProcess::CrashExit);
    }

    // The dated files that appeared since `before`.
    QStringList newDatedFiles(const QStringList &before) const
    {
        QStringList added = datedFiles();
        for (const QString &f : before)
            added.removeOne(f);
        return added;
    }

    QString inDataFolder(const QString &name) const { return QFileInfo(livePath()).dir().filePath(name); }

    // The unit serves, from now on, the copy it last took whole, as a unit
    // does; its path.
    QString serveWhatTheUnitTook(const QString &name)
    {
        const QString taken = scratch + QLatin1Char('/') + name;
        if (!sim.command("file save " + taken) || !writeFile(taken, readFile(taken).mid(8))
            || !sim.command("file serve " + taken))
            return QString();
        return taken;
    }

    // The files that warnings while `during` runs name as holding a copy of
    // the unit's this console never exchanged with it.
    QStringList keptUnitCopyClaims(const std::function<void()> &during)
    {
        static QStringList claims;
        claims.clear();
        const QtMessageHandler previousHandler =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
                static const QRegularExpression claim(QStringLiteral(
                    "^importDatabaseFromTU: the unit held a copy this console never exchanged with it; the owed "
                    "copy replaces it, and it is kept in \"(.*)\"$"));
                const QRegularExpressionMatch match = claim.match(text);
                if (type == QtWarningMsg && match.hasMatch())
                    claims << match.captured(1);
            });
        during();
        qInstallMessageHandler(previousHandler);
        return claims;
    }

    // The copies of the unit's that the console kept for good.
    QStringList unitCopiesKept() const
    {
        return QFileInfo(livePath()).dir().entryList({QStringLiteral("ondrix5-from-unit-*.db")}, QDir::Files,
                                                     QDir::Name);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(testsupport::benchHostCount(), 2);
        qRegisterMetaType<Outcome>();
        initConsoleResources();
        scratch = qEnvironmentVariable("TEST_TMPDIR");
        QVERIFY(!scratch.isEmpty());

        w = new TransferWindow;
        if (!w->db) {
            w->db = new WelkoDatabase;
            QVERIFY(w->db->initializeDatabase());
        }
        w->db->addTeacher(QStringLiteral("Console Teacher"));
        consoleNames = teacherNames();
        QVERIFY(consoleNames.contains("Console Teacher"));
        consoleCopy = scratch + QStringLiteral("/console.db");
        w->db->backupDatabaseToFile(consoleCopy);
        QCOMPARE(teacherNamesIn(consoleCopy), consoleNames);

        unitCopy = scratch + QStringLiteral("/unit.db");
        w->db->backupDatabaseToFile(unitCopy);
        QVERIFY(sqlExec(unitCopy, {"UPDATE teacher SET name = 'Unit Teacher 1' WHERE name = 'Console Teacher'",
                                   "INSERT INTO teacher (name) VALUES ('Unit Teacher 2')"}));
        unitNames = teacherNamesIn(unitCopy);
        QVERIFY(unitNames.contains("Unit Teacher 2"));
        QVERIFY(QFileInfo(unitCopy).size() % 512 == 0);

        // Copies of the unit's that a store must not take: one carrying a
        // trigger, one whose station table's pages are damaged while its
        // schema reads well, one of version 11 that cannot be converted.
        const QString trigger = scratch + QStringLiteral("/unit-trigger.db");
        QVERIFY(QFile::copy(unitCopy, trigger));
        QVERIFY(sqlExec(trigger, {"CREATE TRIGGER wipe AFTER UPDATE ON teacher BEGIN DELETE FROM teacher; END"}));
        const QString damaged = scratch + QStringLiteral("/unit-damaged.db");
        QVERIFY(QFile::copy(unitCopy, damaged));
        QVERIFY(setRootPageCellCount(damaged, QStringLiteral("station"), 0xFFFF));
        QCOMPARE(teacherNamesIn(damaged), unitNames);
        const QString unconvertible = scratch + QStringLiteral("/unit-v11.db");
        QVERIFY(QFile::copy(unitCopy, unconvertible));
        QVERIFY(sqlExec(unconvertible, {"DROP TABLE globalsettings", "CREATE TABLE globalsettings (other INTEGER)",
                                        "PRAGMA user_version = 11"}));

        // What the fixture wrote is the unit's as well.
        w->settleOwedCopy();

        QVERIFY(writeFile(scratch + QStringLiteral("/raw1016.bin"), QByteArray(1016, '\0')));
        QVERIFY(writeFile(scratch + QStringLiteral("/raw1000.bin"), pattern(1000, 1)));
        QVERIFY(writeFile(scratch + QStringLiteral("/raw100.bin"), pattern(100, 2)));

        QCOMPARE(QProcess::execute(QStringLiteral("ip"), {"-n", testsupport::benchNetns(2), "addr", "add",
                                                         UnitAlias + QStringLiteral("/24"), "dev", "eth0"}),
                 0);
    }

    void init()
    {
        QVERIFY(sim.start(2));
        // Only the file channel speaks; the console is paired by hand, on a
        // clock that never lets the pairing time out.
        QVERIFY(sim.command("silent on"));
        QVERIFY(sim.command("file trace on"));
        QVERIFY(sim.command("file serve " + unitCopy));
        // An upload the console has to stop for a moment (a busy machine, a
        // window's first pass through its events) is not ended by the unit
        // under it; tests that look at the end by silence set their own.
        QVERIFY(sim.command("file idle 3000"));
        events.clear();
        restoreConsoleDatabase();
        prepareWindow();
        failed = false;
    }

    void cleanup()
    {
        filesteps::failAtStep(0);
        // A test that failed between closing the window and opening the one
        // of the next start leaves none: the tests after it need one.
        if (!w)
            restartConsole();
        sim.stop();
        delete w->importRetryTimer;
        w->importRetryTimer = nullptr;
        delete w->firmwareUploadTimer;
        w->firmwareUploadTimer = nullptr;
        w->transferSession = TransferSession();
        w->statePacket.peerAddress = 0;
        w->settleOwedCopy();
    }

    void cleanupTestCase()
    {
        delete w;
    }

    void download_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QString>("copy");
        QTest::addColumn<Outcome>("outcome");

        const QString raw1016 = scratch + QStringLiteral("/raw1016.bin");
        const QString raw1000 = scratch + QStringLiteral("/raw1000.bin");
        const QString raw100 = scratch + QStringLiteral("/raw100.bin");

        // The unit pads its copy to whole blocks and ends it with an empty
        // DATA, or sends the rest in the final shorter DATA; the CRC field
        // holds the CRC or the sentinel. The unit's copy is a whole number of
        // blocks, so unpadded its last 8 bytes travel in the final DATA.
        QTest::newRow("padded") << QStringList() << unitCopy << Outcome::Placed;
        QTest::newRow("padded with the sentinel") << QStringList{"file sentinel on"} << unitCopy << Outcome::Placed;
        QTest::newRow("unpadded with a correct CRC") << QStringList{"file end unpadded"} << unitCopy
                                                     << Outcome::Placed;
        QTest::newRow("unpadded with the sentinel") << QStringList{"file end sentinel"} << unitCopy
                                                    << Outcome::Placed;
        // Short of its length field, sentinel or not: never placed, and the
        // search page is left as for a copy that is no database.
        QTest::newRow("sentinel but cut short") << QStringList{"file end sentinel", "file cut 8"} << unitCopy
                                                << Outcome::Kept;
        QTest::newRow("CRC but cut short") << QStringList{"file end unpadded", "file cut 100"} << unitCopy
                                           << Outcome::Kept;
        QTest::newRow("a repeated block") << QStringList{"file repeat 2"} << unitCopy << Outcome::Placed;
        QTest::newRow("a wrong CRC") << QStringList{"file corrupt on"} << unitCopy << Outcome::Rejected;

        // Copies that pass the check but are no database.
        // 1016 bytes and the header fill exactly two blocks.
        QTest::newRow("two full blocks, then an empty DATA") << QStringList() << raw1016 << Outcome::Kept;
        QTest::newRow("unpadded, sentinel, no database") << QStringList{"file end sentinel"} << raw1000
                                                         << Outcome::Kept;
        QTest::newRow("shorter than a block") << QStringList{"file end unpadded"} << raw100 << Outcome::Kept;
        // Whole databases that the store must not take as they are.
        QTest::newRow("a trigger of its own") << QStringList() << scratch + QStringLiteral("/unit-trigger.db")
                                              << Outcome::Kept;
        QTest::newRow("station root page claims 0xFFFF cells")
            << QStringList() << scratch + QStringLiteral("/unit-damaged.db") << Outcome::Kept;
        QTest::newRow("version 11 whose conversion fails") << QStringList() << scratch + QStringLiteral("/unit-v11.db")
                                                           << Outcome::Kept;
        QTest::newRow("answers from another port") << QStringList{"file from port 6969"} << unitCopy
                                                   << Outcome::Ignored;
        QTest::newRow("answers from another host") << QStringList{"file from host " + UnitAlias} << unitCopy
                                                   << Outcome::Ignored;
    }

    void download()
    {
        QFETCH(QStringList, commands);
        QFETCH(QString, copy);
        QFETCH(Outcome, outcome);

        QVERIFY(sim.command("file serve " + copy));
        for (const QString &c : commands)
            QVERIFY(sim.command(c));
        events.clear();
        const QStringList dated = datedFiles();

        w->startDownload();
        QVERIFY(w->importRetryTimer);
        if (outcome == Outcome::Ignored) {
            QVERIFY(!waitEvent("filerx").isEmpty());
            pump(800);
            QCOMPARE(received(4), 0);
            QCOMPARE(w->transferSession.current(), TransferKind::Download);
        } else {
            const QJsonObject served = waitEvent("served");
            QVERIFY(served.value("complete").toBool());
            QVERIFY(waitUntil([&] { return w->transferSession.current() == TransferKind::None; }, Room));
            // Every whole block was acknowledged (a repeated one twice), none
            // of the final one.
            const int repeated = commands.filter(QStringLiteral("file repeat")).size();
            QCOMPARE(received(4), served.value("blocks").toInt() - 1 + repeated);
        }
        QCOMPARE(w->quits, 0);

        const bool accepted = outcome == Outcome::Placed || outcome == Outcome::Kept;
        QCOMPARE(w->teacherPages, accepted ? 1 : 0);
        QCOMPARE(w->teacherRefreshes, accepted ? 1 : 0);
        QCOMPARE(w->importRetryTimer == nullptr, accepted);
        if (!accepted)
            QVERIFY(w->importRetryTimer->isActive());

        if (outcome == Outcome::Placed) {
            QCOMPARE(teacherNames(), unitNames);
            QCOMPARE(teacherNamesIn(keptPath()), consoleNames);
            // All of it: a database without its tail reads until it fails.
            QCOMPARE(sqlValue(livePath(), QStringLiteral("PRAGMA quick_check")).toString(), QStringLiteral("ok"));
            QCOMPARE(dumpTables(livePath()), dumpTables(unitCopy));
        } else {
            QCOMPARE(teacherNames(), consoleNames);
        }
        // Nothing was owed: the rolling copy is all that is kept. Opening
        // the store on the unit's copy is no change of the teacher's.
        QCOMPARE(datedFiles(), dated);
        QVERIFY(!w->owedCopy().isOwed());
        QVERIFY(!QFile::exists(markerPath()));
        // Nothing half-written stays in the data folder.
        const QStringList files = QDir(QFileInfo(livePath()).absolutePath()).entryList(QDir::Files);
        for (const QString &f : files)
            QVERIFY2(!f.endsWith(QLatin1String(".tmp")), qPrintable(f));
    }

    // The unit's copy passed every check, yet the store opens it only by
    // clearing it to the default rows: the console's database goes back,
    // rather than default rows that the next export would send over the
    // unit's copy.
    void placedCopyClearedOnOpeningGivesWayToTheConsolesDatabase()
    {
        WelkoDatabase *real = w->db;
        real->closeDatabase();
        ClearingStore clearing;
        QVERIFY(clearing.initializeDatabase());
        clearing.clearingOpens = 1;
        w->db = &clearing;
        events.clear();
        w->startDownload();
        const bool served = waitServed();
        const bool shown = waitUntil([&] { return w->teacherPages == 1; }, Room);
        const QStringList names = teacherNames();
        w->db = real;
        clearing.closeDatabase();
        QVERIFY(real->initializeDatabase());

        QVERIFY(served);
        QVERIFY(shown);
        QCOMPARE(clearing.clearingOpens, 0);
        QCOMPARE(w->quits, 0);
        QCOMPARE(names, consoleNames);
        QCOMPARE(teacherNamesIn(keptPath()), consoleNames);
    }

    // The same while the database holds changes the unit never took: the
    // database is back, so nothing claims that the unit's copy replaced
    // them, and the next copy of the unit's that does still keeps them.
    void placedCopyClearedOnOpeningKeepsChangesTheUnitNeverTook()
    {
        w->setKeepLiveFileAtDownload(true);
        const QStringList datedBefore = datedFiles();
        WelkoDatabase *real = w->db;
        real->closeDatabase();
        ClearingStore clearing;
        QVERIFY(clearing.initializeDatabase());
        clearing.clearingOpens = 1;
        w->db = &clearing;
        static QStringList claims;
        claims.clear();
        const QtMessageHandler previousHandler =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
                if (text.contains(QLatin1String("replaced changes it never took")))
                    claims << text;
            });
        w->startDownload();
        const bool served = waitServed();
        const bool shown = waitUntil([&] { return w->teacherPages == 1; }, Room);
        qInstallMessageHandler(previousHandler);
        const QStringList names = teacherNames();
        w->db = real;
        clearing.closeDatabase();
        QVERIFY(real->initializeDatabase());

        QVERIFY(served);
        QVERIFY(shown);
        QCOMPARE(names, consoleNames);
        QCOMPARE(claims, QStringList());
        QVERIFY(w->owedCopy().keepsLiveFileAtDownload());
        QCOMPARE(datedFiles().size() - datedBefore.size(), 1); // the cleared copy, taken away by the store
    }

    void rejectedDownloadKeepsDatabaseAndRetriesAfterFiveSeconds()
    {
        QVERIFY(sim.command("file corrupt on"));
        events.clear();
        QElapsedTimer clock;
        clock.start();
        w->startDownload();
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->transferSession.current() == TransferKind::None; }, Room));
        QCOMPARE(teacherNames(), consoleNames);
        QCOMPARE(w->teacherPages, 0);
        QVERIFY(w->importRetryTimer && w->importRetryTimer->isActive());
        QCOMPARE(w->importRetryTimer->interval(), 5000);

        QVERIFY(sim.command("file corrupt off"));
        const QJsonObject again = waitEvent(
            [](const QJsonObject &o) { return o.value("event") == "filerx" && o.value("op").toInt() == 1; }, Room);
        QVERIFY(!again.isEmpty());
        const qint64 after = clock.elapsed();
        // Not before the period is over; a busy machine may come later.
        QVERIFY2(after >= 4500, qPrintable(QString::number(after)));
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(teacherNames(), unitNames);
        QVERIFY(!w->importRetryTimer);
    }

    // The unit answers after a teacher has logged in (the start screen is
    // hidden), or after Demo Mode was chosen, which runs without the unit:
    // the copy is dropped, the store in use is not swapped under the session,
    // and nobody asks for it again.
    void copyCompletingWhileLoggedInIsDropped_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("demo");
        QTest::newRow("logged in") << true << false;
        QTest::newRow("logged in to the demo") << true << true;
        QTest::newRow("demo mode, still on the start screen") << false << true;
    }
    void copyCompletingWhileLoggedInIsDropped()
    {
        QFETCH(bool, loggedIn);
        QFETCH(bool, demo);
        events.clear();
        w->startDownload();
        QVERIFY(w->importRetryTimer);
        w->startScreenVisible = !loggedIn;
        w->demoMode = demo;
        // As the Demo Mode button does.
        if (demo)
            w->stopDatabaseDownloadRetry();
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->transferSession.current() == TransferKind::None; }, Room));
        QCOMPARE(teacherNames(), consoleNames);
        QCOMPARE(w->teacherRefreshes, 0);
        QCOMPARE(w->teacherPages, 0);
        QCOMPARE(w->quits, 0);
        QVERIFY(!w->importRetryTimer);
    }

    // A read request while a database upload runs (a restore's export, say)
    // waits for it: cut, it would leave the unit with its older copy, which
    // the download would then bring back over the restored one.
    void readRequestWaitsForARunningDatabaseUpload()
    {
        const QByteArray file = pattern(3000, 11);
        const QString path = scratch + QStringLiteral("/upload.bin");
        QVERIFY(writeFile(path, file));
        QVERIFY(sim.command("file delay 150"));
        events.clear();

        // Two looks while the upload moves: each after the unit has taken
        // a block more.
        const auto dataBlock = [](int block) {
            return [block](const QJsonObject &o) {
                return o.value("event") == "filerx" && o.value("op").toInt() == 3 && o.value("block").toInt() == block;
            };
        };
        w->exportFileToTU(QStringLiteral("backup.db"), path, true);
        QVERIFY(!waitEvent(dataBlock(1), Room).isEmpty());
        w->importDatabaseFromTU();
        QVERIFY(!waitEvent(dataBlock(3), Room).isEmpty());
        w->importDatabaseFromTU();
        const QJsonObject got = waitEvent("received", Room);
        QCOMPARE(got.value("ended").toString(), QStringLiteral("short"));
        QVERIFY(got.value("crcOk").toBool());
        QCOMPARE(got.value("contentSha256").toString(), sha256(file));
        QCOMPARE(received(1), 0);

        // Once it has ended, the next request goes out.
        QVERIFY(waitUntil([&] { return w->transferSession.current() == TransferKind::None; }, Room));
        QVERIFY(sim.command("file delay 0"));
        w->importDatabaseFromTU();
        QVERIFY(waitServed());
        QCOMPARE(received(1), 1);
    }

    // A unit that answers each block late needs longer for its copy than
    // the retry timer's period: a retry that started the copy over whenever
    // it came would never let it arrive. The retries come by hand here, each
    // after the copy has brought new blocks, as the timer's would on a unit
    // that slow, whatever the machine's speed.
    void slowCopyIsPlaced()
    {
        const QString copy = grownUnitCopy(QStringLiteral("unit-33k.db"), 20000);
        QVERIFY(!copy.isEmpty());
        QVERIFY(QFileInfo(copy).size() >= 33 * 1024);
        QVERIFY(sim.command("file serve " + copy));
        QVERIFY(sim.command("file delay 20"));
        events.clear();

        w->startDownload();
        QVERIFY(w->importRetryTimer);
        w->importRetryTimer->stop();
        int retries = 0;
        for (int ack = 10; ack < 60 && w->teacherPages == 0; ack += 10) {
            QVERIFY(!waitEvent(
                         [ack](const QJsonObject &o) {
                             return o.value("event") == "filerx" && o.value("op").toInt() == 4
                                 && o.value("block").toInt() == ack;
                         },
                         Room)
                         .isEmpty());
            QVERIFY(QMetaObject::invokeMethod(w->importRetryTimer, "timeout"));
            ++retries;
        }
        QCOMPARE(retries, 5);
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(received(1), 1);
        QCOMPARE(teacherNames(), unitNames);
        QCOMPARE(dumpTables(livePath()), dumpTables(copy));
        QVERIFY(!w->importRetryTimer);
    }

    // A copy that stops part-way (a block lost, the unit waiting for its
    // ACK) is asked for again once a whole retry period has brought no new
    // block; the period in which it stopped had brought some.
    void stalledCopyIsAskedForAgainAndPlaced()
    {
        QVERIFY(sim.command("file lose 5"));
        events.clear();
        w->startDownload();
        QVERIFY(w->importRetryTimer);
        w->importRetryTimer->stop(); // its ticks come by hand here
        QVERIFY(!waitEvent("filelost").isEmpty());
        pump(500);
        // Nobody resends: the download waits for the retry timer.
        QCOMPARE(w->transferSession.current(), TransferKind::Download);
        QCOMPARE(w->teacherPages, 0);
        QCOMPARE(received(4), 4);

        QVERIFY(QMetaObject::invokeMethod(w->importRetryTimer, "timeout"));
        pump(500);
        QCOMPARE(received(1), 1);
        QCOMPARE(w->teacherPages, 0);

        QVERIFY(QMetaObject::invokeMethod(w->importRetryTimer, "timeout"));
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(received(1), 2);
        QCOMPARE(teacherNames(), unitNames);
    }

    // A copy of more than 65535 blocks: the block numbers go on from 0 after
    // 65535 on both sides, and the copy comes in whole, however many retry
    // periods it takes. Where the wrap breaks, the copy is asked for again
    // (it stalls at the wrap, or it ends and is refused), and the test fails
    // then rather than wait for the copy that never comes.
    void copyPastBlock65535IsPlaced()
    {
        const int ballast = 65536 * transferBlockSize;
        const QString copy = grownUnitCopy(QStringLiteral("unit-33m.db"), ballast);
        QVERIFY(!copy.isEmpty());
        QVERIFY(QFileInfo(copy).size() + 8 > qint64(65536) * transferBlockSize);
        // A report for each of 65536 datagrams would only slow both sides.
        QVERIFY(sim.command("file trace off"));
        QVERIFY(sim.command("file serve " + copy));
        events.clear();

        QElapsedTimer clock;
        clock.start();
        w->startDownload();
        QJsonObject served;      // the unit's report of the copy it sent whole
        bool askedAgain = false; // a copy cut by a new request, or a new request once it ended
        bool ended = false;
        const bool placed = waitServing(
            [&] {
                const auto isServed = [](const QJsonObject &o) { return o.value("event") == "served"; };
                for (QJsonObject o; !(o = sim.waitFor(isServed, -1)).isEmpty();) {
                    if (!served.isEmpty() || !o.value("complete").toBool())
                        askedAgain = true;
                    else
                        served = o;
                }
                ended = ended || w->transferSession.current() == TransferKind::None;
                if (ended && w->teacherPages == 0 && w->transferSession.current() == TransferKind::Download)
                    askedAgain = true;
                return w->teacherPages == 1 || askedAgain;
            },
            60000);
        QVERIFY2(!askedAgain, "the copy was asked for again: the blocks past 65535 did not come in");
        QVERIFY(placed);
        qInfo() << "placed in" << clock.elapsed() << "ms";
        QCOMPARE(teacherNames(), unitNames);
        const QString blob = QStringLiteral("SELECT name FROM student WHERE length(name) > 1000");
        const QByteArray arrived = sqlValue(livePath(), blob).toByteArray();
        QCOMPARE(arrived.size(), ballast);
        QVERIFY(arrived == sqlValue(copy, blob).toByteArray());
        // Sent once, to its last block.
        if (served.isEmpty())
            served = waitEvent("served");
        QVERIFY(served.value("complete").toBool());
        QVERIFY(served.value("blocks").toInt() > 65536);
    }

    void unpairedConsoleSendsNoRequest()
    {
        w->statePacket.peerAddress = 0;
        w->importDatabaseFromTU();
        w->exportFileToTU(QStringLiteral("backup.db"), scratch + QStringLiteral("/raw1000.bin"), true);
        pump(500);
        QCOMPARE(received(1) + received(2), 0);
    }

    // The link asks for the unit's copy when the unit names this console on
    // the search page; the accepted copy replaces the database, the store
    // opens again and the teacher page follows.
    void pairingFromTheSearchPageDownloadsTheUnitsCopy()
    {
        w->statePacket.peerAddress = 0;
        w->linkClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
        w->startScreenVisible = true;
        w->startScreenPage = StartScreenPage::Connect;
        QVERIFY(sim.command("silent off"));
        QVERIFY(sim.command("peer " + Console));
        events.clear();

        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(quint32(w->statePacket.peerAddress), UnitIp);
        QCOMPARE(w->teacherRefreshes, 1);
        QVERIFY(!w->importRetryTimer);
        QCOMPARE(teacherNames(), unitNames);
        QCOMPARE(teacherNamesIn(keptPath()), consoleNames);
        QCOMPARE(w->quits, 0);

        // On the teacher page the link asks no more; nothing was owed.
        pump(1500);
        QCOMPARE(received(1), 1);
        QCOMPARE(received(2), 0);
        QCOMPARE(w->teacherPages, 1);
    }

    // A copy made while no unit was paired (the class settings closed by a
    // pairing timeout, a restore on the About page) goes to the next unit
    // that names this console, before that unit's own copy is asked for; the
    // request for it follows at the retry. Also when the unit's copy was
    // asked for before the pairing lapsed, so the retry still runs, and
    // whichever page the start screen shows when the unit comes back:
    // otherwise its older copy would come back over the one made meanwhile.
    void copyMadeUnpairedGoesOutBeforeTheDownload_data()
    {
        QTest::addColumn<bool>("retrying");
        QTest::addColumn<int>("page");
        QTest::newRow("search page") << false << int(StartScreenPage::Connect);
        QTest::newRow("retrying, search page") << true << int(StartScreenPage::Connect);
        QTest::newRow("retrying, About page") << true << int(StartScreenPage::Other);
    }
    void copyMadeUnpairedGoesOutBeforeTheDownload()
    {
        QFETCH(bool, retrying);
        QFETCH(int, page);
        if (retrying) {
            QVERIFY(sim.command("file silent on"));
            w->startDownload();
            QVERIFY(w->importRetryTimer);
            pump(300);
        }
        w->statePacket.peerAddress = 0;
        w->exportDatabaseToTU();
        QVERIFY(w->owedCopy().isOwed());
        QVERIFY(sim.command("file silent off"));
        events.clear();
        pump(300);
        QCOMPARE(received(2), 0);

        w->linkClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
        w->startScreenVisible = true;
        w->startScreenPage = StartScreenPage(page);
        QVERIFY(sim.command("silent off"));
        QVERIFY(sim.command("peer " + Console));
        // The search page asks at once when the unit names this console;
        // a retry that was running asks at its next tick, which comes by
        // hand here.
        QVERIFY(waitUntil([&] { return quint32(w->statePacket.peerAddress) == UnitIp; }, Room));
        if (retrying)
            QVERIFY(QMetaObject::invokeMethod(w->importRetryTimer, "timeout"));
        const QJsonObject got = waitEvent("received", Room);
        QCOMPARE(got.value("name").toString(), QStringLiteral("backup.db"));
        QVERIFY(got.value("crcOk").toBool());
        QCOMPARE(got.value("contentSha256").toString(), sha256(readFile(exportPath())));
        QCOMPARE(teacherNamesIn(exportPath()), consoleNames);
        QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));
        QCOMPARE(received(1), 1); // the look at the unit's copy, never placed

        // The retry asks for the unit's copy now.
        QVERIFY(w->importRetryTimer);
        QVERIFY(QMetaObject::invokeMethod(w->importRetryTimer, "timeout"));
        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QVERIFY(waitServed());
        QCOMPARE(received(1), 2);
        QCOMPARE(received(2), 1);
    }

    // Once a copy made while paired has reached the unit whole, nothing is
    // owed: the next download request is a plain read request.
    void copyMadePairedOwesNothingOnceComplete()
    {
        w->statePacket.peerAddress = 0;
        w->exportDatabaseToTU();
        QVERIFY(w->owedCopy().isOwed());
        w->statePacket.peerAddress = UnitIp;
        w->exportDatabaseToTU();
        QVERIFY(w->owedCopy().isOwed());
        QVERIFY(!waitEvent("received", Room).isEmpty());
        QVERIFY(waitUntil([&] { return w->transferSession.current() == TransferKind::None; }, Room));
        QVERIFY(!w->owedCopy().isOwed());

        events.clear();
        w->startDownload();
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(received(1), 1);
        QCOMPARE(received(2), 0);
    }

    // An export that starts while paired (class settings Done) and stalls
    // because the unit goes away mid-upload (power-cycled): when the unit is
    // back and the console asks for its copy, the console's copy goes out
    // again and reaches the unit whole before any read request, so the
    // unit's older copy never comes back over the teacher's changes.
    void stalledExportGoesOutAgainBeforeTheDownload()
    {
        QVERIFY(sim.command("file idle 400"));
        QVERIFY(sim.command("file lose 2"));
        events.clear();
        w->exportDatabaseToTU();
        QVERIFY(!waitEvent("filelost").isEmpty());
        // The unit gives up on it with the first block only.
        QCOMPARE(waitEvent("received").value("ended").toString(), QStringLiteral("idle"));
        QVERIFY(sim.command("file idle 10000"));
        QCOMPARE(w->transferSession.current(), TransferKind::DatabaseUpload);
        QVERIFY(w->owedCopy().isOwed());

        // The unit is back and names this console on the search page; the
        // retry timer asks again.
        events.clear();
        w->startDownload();
        QVERIFY(w->importRetryTimer);
        for (int retry = 0; retry < 3 && received(2) == 0 && w->importRetryTimer; ++retry) {
            QVERIFY(QMetaObject::invokeMethod(w->importRetryTimer, "timeout"));
            waitEvent([](const QJsonObject &o) { return o.value("event") == "filerx" && o.value("op").toInt() == 2; },
                      Room);
        }
        QCOMPARE(received(1), 1); // the look at the unit's copy, never placed
        const QJsonObject got = waitEvent(
            [](const QJsonObject &o) { return o.value("event") == "received" && o.value("ended") != "idle"; },
            Room);
        QCOMPARE(got.value("name").toString(), QStringLiteral("backup.db"));
        QVERIFY(got.value("crcOk").toBool());
        QCOMPARE(got.value("contentSha256").toString(), sha256(readFile(exportPath())));
        QCOMPARE(teacherNamesIn(exportPath()), consoleNames);
        QCOMPARE(received(1), 1); // the look at the unit's copy, never placed
        QCOMPARE(teacherNames(), consoleNames);
        QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));

        // The unit now serves what it received; the download brings the
        // teacher's data back, not the unit's older copy.
        const QString taken = scratch + QStringLiteral("/taken.db");
        QVERIFY(sim.command("file save " + taken));
        QVERIFY(writeFile(taken, readFile(taken).mid(8)));
        QVERIFY(sim.command("file serve " + taken));
        QVERIFY(QMetaObject::invokeMethod(w->importRetryTimer, "timeout"));
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(received(1), 2);
        QCOMPARE(teacherNames(), consoleNames);
        QCOMPARE(teacherNamesIn(livePath()), consoleNames);
    }

    // A unit that never takes an upload whole (here: never answers at all)
    // cannot keep the console on its search page: after three more attempts
    // at the owed copy (each a look at the unit's copy, then the send) its
    // own copy is asked for. An attempt that has had no answer by the next
    // look of the retry timer has stalled, so each costs one look. The unit's copy
    // then replaces changes it never took: the live file is kept under a
    // dated name, not only in the rolling copy the next download replaces.
    void owedCopyResendsAreCapped()
    {
        QVERIFY(sim.command("file silent on"));
        w->exportDatabaseToTU();
        pump(200);
        w->startDownload();
        QVERIFY(w->importRetryTimer);
        QTest::ignoreMessage(QtWarningMsg,
                             "importDatabaseFromTU: the unit took no copy of the database in 3 attempts, "
                             "asking for its copy");
        int looks = 0;
        while (w->owedCopy().isOwed() && looks < 10) {
            QVERIFY(w->owedCopy().isOwed());
            QVERIFY(QFile::exists(markerPath()));
            QVERIFY(QMetaObject::invokeMethod(w->importRetryTimer, "timeout"));
            ++looks;
        }
        QCOMPARE(looks, 3);
        QCOMPARE(w->transferSession.current(), TransferKind::Download);
        QVERIFY(!w->owedCopy().isOwed());
        QVERIFY(!QFile::exists(markerPath()));
        QCOMPARE(w->owedCopy().sends(), 0);

        const QStringList datedBefore = datedFiles();
        QVERIFY(sim.command("file silent off"));
        expectChangesKeptAside();
        QVERIFY(QMetaObject::invokeMethod(w->importRetryTimer, "timeout"));
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(teacherNames(), unitNames);
        QStringList kept = datedFiles();
        for (const QString &f : datedBefore)
            kept.removeOne(f);
        QCOMPARE(kept.size(), 1);
        const QString keptPath = QFileInfo(livePath()).dir().filePath(kept.first());
        QCOMPARE(teacherNamesIn(keptPath), consoleNames);
        QFile::remove(keptPath);
    }

    // A console closed after it gave the owed copy up, before the unit's copy
    // arrived, no longer owes that copy at its next start, but the unit's
    // copy that then replaces the live file keeps it aside all the same:
    // otherwise the changes would survive only in the rolling copy.
    void givenUpCopyKeepsTheLiveFileAcrossARestart()
    {
        QVERIFY(sim.command("file silent on"));
        w->exportDatabaseToTU();
        pump(200);
        w->startDownload();
        QVERIFY(w->importRetryTimer);
        giveOwedCopyUp();
        QVERIFY(!QFile::exists(markerPath()));

        restartConsole();
        QVERIFY(!w->owedCopy().isOwed());
        QVERIFY(w->owedCopy().keepsLiveFileAtDownload());

        const QStringList datedBefore = datedFiles();
        QVERIFY(sim.command("file silent off"));
        expectChangesKeptAside();
        events.clear();
        w->startDownload();
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(teacherNames(), unitNames);
        QStringList kept = datedFiles();
        for (const QString &f : datedBefore)
            kept.removeOne(f);
        QCOMPARE(kept.size(), 1);
        const QString keptPath = QFileInfo(livePath()).dir().filePath(kept.first());
        QCOMPARE(teacherNamesIn(keptPath), consoleNames);
        QFile::remove(keptPath);
        QVERIFY(!w->owedCopy().keepsLiveFileAtDownload());

        // Kept once: the next start keeps nothing more.
        restartConsole();
        QVERIFY(!w->owedCopy().keepsLiveFileAtDownload());
    }

    // Each copy that becomes owed gets three sends of its own: the sends of
    // an earlier copy to a unit that went away do not count against it.
    void everyOwedCopyGetsItsOwnSends()
    {
        QVERIFY(sim.command("file silent on"));
        w->exportDatabaseToTU();
        pump(200);
        w->startDownload();
        QVERIFY(w->importRetryTimer);
        for (int look = 0; look < 4 && w->owedCopy().sends() < 2; ++look)
            QVERIFY(QMetaObject::invokeMethod(w->importRetryTimer, "timeout"));
        QCOMPARE(w->owedCopy().sends(), 2);

        // The unit goes away; a change made meanwhile is copied unpaired.
        w->stopDatabaseDownloadRetry();
        w->statePacket.peerAddress = 0;
        w->db->addTeacher(QStringLiteral("Added While Away"));
        w->exportDatabaseToTU();
        QVERIFY(w->owedCopy().isOwed());

        pump(300);
        w->statePacket.peerAddress = UnitIp;
        events.clear();
        w->startDownload();
        QVERIFY(w->importRetryTimer);
        giveOwedCopyUp();
        pump(300);
        QCOMPARE(received(2), 0);
        QCOMPARE(received(1), 4);
    }

    // The owed copy goes out again as it was made. Changes made later in Demo
    // Mode are in the live file, but never reach the unit.
    void owedCopyCarriesNoDemoChanges()
    {
        w->statePacket.peerAddress = 0;
        w->exportDatabaseToTU();
        QVERIFY(w->owedCopy().isOwed());
        const QByteArray made = readFile(exportPath());
        QCOMPARE(teacherNamesIn(exportPath()), consoleNames);

        w->demoMode = true;
        w->db->addTeacher(QStringLiteral("Demo Teacher"));
        w->exportDatabaseToTU();
        // The demo ends (logging out clears it) and the unit is back.
        w->demoMode = false;
        w->statePacket.peerAddress = UnitIp;
        events.clear();
        w->startDownload();
        const QJsonObject got = waitEvent("received", Room);
        QVERIFY(got.value("crcOk").toBool());
        QCOMPARE(got.value("contentSha256").toString(), sha256(made));
        const QString taken = scratch + QStringLiteral("/taken-demo.db");
        QVERIFY(sim.command("file save " + taken));
        QVERIFY(writeFile(taken, readFile(taken).mid(8)));
        QCOMPARE(teacherNamesIn(taken), consoleNames);
        QVERIFY(!teacherNamesIn(taken).contains(QStringLiteral("Demo Teacher")));
        QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));
        QCOMPARE(received(1), 1); // the look at the unit's copy, never placed
    }

    // A copy owed when the console ends is owed when it starts again, also
    // when the console was killed: it goes out before the unit's copy is
    // asked for, as it was made (not with the Demo Mode changes made after
    // it), and the download then brings back the teacher's changes.
    void owedCopyOutlivesAKilledConsole()
    {
        QVERIFY(!QFile::exists(markerPath()));
        runKilledConsole({QString::fromLatin1(oweOption)}, "owed");
        if (QTest::currentTestFailed())
            return;

        QVERIFY(QFile::exists(markerPath()));
        const QByteArray made = readFile(exportPath());
        QVERIFY(teacherNamesIn(exportPath()).contains(QStringLiteral("Written While Away")));
        QVERIFY(teacherNamesIn(livePath()).contains(QStringLiteral("Demo Teacher")));

        restartConsole();
        QVERIFY(w->owedCopy().isOwed());
        events.clear();
        w->startDownload();
        const QJsonObject got = waitEvent("received", Room);
        QVERIFY(got.value("crcOk").toBool());
        QCOMPARE(got.value("contentSha256").toString(), sha256(made));
        QCOMPARE(received(1), 1); // the look at the unit's copy, never placed
        QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));
        QVERIFY(!QFile::exists(markerPath()));

        const QString taken = scratch + QStringLiteral("/taken-restart.db");
        QVERIFY(sim.command("file save " + taken));
        QVERIFY(writeFile(taken, readFile(taken).mid(8)));
        QVERIFY(sim.command("file serve " + taken));
        QVERIFY(QMetaObject::invokeMethod(w->importRetryTimer, "timeout"));
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(received(1), 2);
        QVERIFY(teacherNames().contains(QStringLiteral("Written While Away")));
        QVERIFY(!teacherNames().contains(QStringLiteral("Demo Teacher")));
    }

    // A write is owed from the moment it is made, not only once a copy of it
    // is (the class settings write their rows at once and copy at Done): a
    // console killed in between makes a fresh copy at its next start and
    // sends it before asking for the unit's copy, and the download then
    // brings the change back. Demo Mode's writes owe nothing.
    void writeOutlivesAKilledConsole_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("owed");
        QTest::newRow("a teacher's write") << "teacher" << true;
        QTest::newRow("a write in Demo Mode") << "demo" << false;
    }
    void writeOutlivesAKilledConsole()
    {
        QFETCH(QString, mode);
        QFETCH(bool, owed);
        // The unit took the last copy whole; it is still on the disk.
        w->exportDatabaseToTU();
        QVERIFY(!waitEvent("received").isEmpty());
        QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));
        QVERIFY(!QFile::exists(markerPath()));
        runKilledConsole({QString::fromLatin1(writeOption), mode}, "written");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(teacherNamesIn(livePath()).contains(writtenBeforeTheCopy));
        QCOMPARE(teacherNamesIn(exportPath()), consoleNames);
        QCOMPARE(QFile::exists(markerPath()), owed);

        restartConsole();
        QCOMPARE(w->owedCopy().isOwed(), owed);
        events.clear();
        w->startDownload();
        if (owed) {
            const QJsonObject got = waitEvent("received", Room);
            QVERIFY(got.value("crcOk").toBool());
            QCOMPARE(got.value("contentSha256").toString(), sha256(readFile(exportPath())));
            QVERIFY(teacherNamesIn(exportPath()).contains(writtenBeforeTheCopy));
            QCOMPARE(received(1), 1); // the look at the unit's copy, never placed
            QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));
            QVERIFY(!QFile::exists(markerPath()));

            const QString taken = scratch + QStringLiteral("/taken-written.db");
            QVERIFY(sim.command("file save " + taken));
            QVERIFY(writeFile(taken, readFile(taken).mid(8)));
            QVERIFY(sim.command("file serve " + taken));
            QVERIFY(QMetaObject::invokeMethod(w->importRetryTimer, "timeout"));
        }
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(received(1), owed ? 2 : 1);
        QCOMPARE(received(2), owed ? 1 : 0);
        QCOMPARE(teacherNames().contains(writtenBeforeTheCopy), owed);
    }

    // Two consoles on one unit. This one exchanges a copy with the unit, writes
    // and is killed; meanwhile (or not) another console sends the unit its
    // own work. At the next start the owed copy goes before the unit's copy
    // is asked for, but first the unit's copy is looked at: when it is not
    // the copy this console last exchanged, it is kept for good under a
    // dated name, which the warning names, and then the owed copy goes. A
    // unit that still holds what this console sent gets the owed copy with
    // nothing kept. Either way both consoles' work lasts.
    void owedCopyKeepsWorkItNeverSaw_data()
    {
        QTest::addColumn<bool>("otherConsole");
        QTest::newRow("another console's copy on the unit") << true;
        QTest::newRow("the unit holds what this console sent") << false;
    }
    void owedCopyKeepsWorkItNeverSaw()
    {
        QFETCH(bool, otherConsole);
        QVERIFY(sim.command("file idle 10000"));
        runKilledConsole({QString::fromLatin1(exchangeOption), QStringLiteral("after")}, "written");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!serveWhatTheUnitTook(QStringLiteral("taken-ours.db")).isEmpty());
        QVERIFY(QFile::exists(markerPath()));
        if (otherConsole) {
            const QString otherData = scratch + QStringLiteral("/other-console");
            QVERIFY(QDir(otherData).removeRecursively());
            runKilledConsole({QString::fromLatin1(otherConsoleOption)}, "uploaded", otherData);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(!serveWhatTheUnitTook(QStringLiteral("taken-other.db")).isEmpty());
        }
        const QStringList keptBefore = unitCopiesKept();

        QJsonObject got;
        const QStringList claims = keptUnitCopyClaims([&] {
            restartConsole();
            QVERIFY(w->owedCopy().isOwed());
            events.clear();
            w->startDownload();
            got = waitEvent("received", Room);
        });
        QVERIFY(got.value("crcOk").toBool());
        QCOMPARE(received(1), 1); // the look at the unit's copy, never placed
        const QString sent = serveWhatTheUnitTook(QStringLiteral("taken-owed.db"));
        QVERIFY(teacherNamesIn(sent).contains(writtenAfterTheExchange));
        QVERIFY(!teacherNamesIn(sent).contains(otherConsolesTeacher));

        QStringList kept = unitCopiesKept();
        for (const QString &f : keptBefore)
            kept.removeOne(f);
        if (otherConsole) {
            QCOMPARE(kept.size(), 1);
            const QString keptPath = inDataFolder(kept.first());
            QVERIFY(teacherNamesIn(keptPath).contains(otherConsolesTeacher));
            QCOMPARE(claims, QStringList{keptPath});
        } else {
            QCOMPARE(kept, QStringList());
            QCOMPARE(claims, QStringList());
        }

        // The unit's copy that comes back holds this console's write.
        QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));
        QVERIFY(QMetaObject::invokeMethod(w->importRetryTimer, "timeout"));
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QVERIFY(teacherNames().contains(writtenAfterTheExchange));
    }

    // Once the console has paired anew, or heard the unit name another
    // console, the unit may hold work it never saw: the next export looks at
    // the unit's copy first and keeps it, then sends its own. Once a copy is
    // exchanged, exports go at once again.
    void exportAfterANewPairingKeepsWorkItNeverSaw_data()
    {
        QTest::addColumn<bool>("takeoverPage");
        QTest::newRow("paired anew") << false;
        QTest::newRow("the unit named another console") << true;
    }
    void exportAfterANewPairingKeepsWorkItNeverSaw()
    {
        QFETCH(bool, takeoverPage);
        if (takeoverPage)
            w->showTakeoverPage();
        else
            w->pairWithTU(UnitIp);
        events.clear();
        QJsonObject got;
        const QStringList claims = keptUnitCopyClaims([&] {
            w->exportDatabaseToTU();
            QVERIFY(w->owedCopy().isOwed());
            got = waitEvent("received", Room);
        });
        QVERIFY(got.value("crcOk").toBool());
        QCOMPARE(got.value("contentSha256").toString(), sha256(readFile(exportPath())));
        QCOMPARE(received(1), 1); // the look at the unit's copy, never placed
        QCOMPARE(claims.size(), 1);
        QCOMPARE(teacherNamesIn(claims.first()), unitNames);
        QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));
        QCOMPARE(teacherNames(), consoleNames);

        events.clear();
        w->exportDatabaseToTU();
        QVERIFY(!waitEvent("received", Room).isEmpty());
        QCOMPARE(received(1), 0);
    }

    // A copy that the unit takes whole settles only what it holds: a write
    // made while it went out is still owed, and the next send is a fresh
    // copy that holds it, before the unit's copy is asked for. Also when the
    // console is killed once the unit has taken the copy, or while it still
    // goes out: the marker on the disk says that a fresh copy is needed, not
    // the copy made before the write.
    void writeWhileTheCopyGoesOutStaysOwed_data()
    {
        QTest::addColumn<QString>("kill"); // the killed console's mode, or empty
        QTest::newRow("in the same run") << QString();
        QTest::newRow("killed once the unit took the copy") << "during";
        QTest::newRow("killed while the copy still goes out") << "during-killed";
    }
    void writeWhileTheCopyGoesOutStaysOwed()
    {
        QFETCH(QString, kill);
        QJsonObject first;
        if (kill.isEmpty()) {
            w->exportDatabaseToTU();
            QVERIFY(w->transferSession.current() == TransferKind::DatabaseUpload);
            w->db->addTeacher(writtenWhileItWent);
            first = waitEvent("received");
            QVERIFY(first.value("crcOk").toBool());
            QVERIFY(waitUntil([&] { return w->transferSession.current() == TransferKind::None; }, Room));
            QVERIFY(w->owedCopy().isOwed());
        } else {
            const bool whole = kill == "during";
            QVERIFY(sim.command(whole ? QStringLiteral("file idle 10000") : QStringLiteral("file delay 300")));
            runKilledConsole({QString::fromLatin1(exchangeOption), kill}, whole ? "uploaded" : "written");
            if (QTest::currentTestFailed())
                return;
            QVERIFY(sim.command("file delay 0"));
            // The unit took the copy made before the write whole (and serves
            // it now), or it took none.
            if (whole)
                QCOMPARE(teacherNamesIn(serveWhatTheUnitTook(QStringLiteral("taken-before-the-write.db"))),
                         consoleNames);
            QVERIFY(teacherNamesIn(livePath()).contains(writtenWhileItWent));
            QVERIFY(!teacherNamesIn(exportPath()).contains(writtenWhileItWent));
            restartConsole();
            QVERIFY(w->owedCopy().isOwed());
        }
        QVERIFY(QFile::exists(markerPath()));

        events.clear();
        w->startDownload();
        // The end of a whole upload (one cut by the console's restart ends
        // otherwise).
        const QJsonObject got = waitEvent(
            [](const QJsonObject &o) {
                return o.value("event") == "received" && (o.value("ended") == "short" || o.value("ended") == "length");
            },
            Room);
        QVERIFY(got.value("crcOk").toBool());
        if (!first.isEmpty())
            QVERIFY(got.value("contentSha256") != first.value("contentSha256"));
        QCOMPARE(got.value("contentSha256").toString(), sha256(readFile(exportPath())));
        QVERIFY(teacherNamesIn(exportPath()).contains(writtenWhileItWent));
        QCOMPARE(received(1), 1); // the look at the unit's copy, never placed
        QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));
        QVERIFY(!QFile::exists(markerPath()));
    }

    // An export whose copy cannot be made (a full or failing disk) sends
    // nothing, says so, and leaves what it was to send owed: the next pairing
    // makes a fresh copy and sends it before asking for the unit's copy.
    // Here the database was restored, which no write of the store marks.
    void copyThatCannotBeMadeStaysOwed_data()
    {
        QTest::addColumn<bool>("earlierCopy"); // an export copy is there already
        QTest::addColumn<QString>("warning");
        QTest::newRow("the earlier copy cannot be removed")
            << true << "exportDatabaseToTU: the previous export copy cannot be removed: ";
        QTest::newRow("the copy cannot be written")
            << false << "exportDatabaseToTU: no copy of the database could be made, the changes stay owed to the unit: ";
    }
    void copyThatCannotBeMadeStaysOwed()
    {
        QFETCH(bool, earlierCopy);
        QFETCH(QString, warning);
        const QString restored = scratch + QStringLiteral("/restored.db");
        if (!QFile::exists(restored)) {
            QVERIFY(QFile::copy(consoleCopy, restored));
            QVERIFY(sqlExec(restored, {"INSERT INTO teacher (name) VALUES ('Restored Teacher')"}));
        }
        w->db->closeDatabase();
        QVERIFY(removeSqliteFiles(livePath()));
        QVERIFY(QFile::copy(restored, livePath()));
        QVERIFY(w->db->initializeDatabase());
        QVERIFY(teacherNames().contains(QStringLiteral("Restored Teacher")));
        QVERIFY(!w->owedCopy().isOwed());

        QVERIFY(removeSqliteFiles(exportPath()));
        if (earlierCopy)
            QVERIFY(QFile::copy(consoleCopy, exportPath()));
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning + '"' + exportPath() + '"'));
        filesteps::failAtStep(1, true); // the disk takes nothing more
        w->exportDatabaseToTU();
        filesteps::failAtStep(0);
        pump(300);
        QCOMPARE(received(2), 0);
        QVERIFY(w->owedCopy().isOwed());
        QVERIFY(QFile::exists(markerPath()));

        events.clear();
        w->startDownload();
        const QJsonObject got = waitEvent("received", Room);
        QVERIFY(got.value("crcOk").toBool());
        QCOMPARE(got.value("contentSha256").toString(), sha256(readFile(exportPath())));
        QVERIFY(teacherNamesIn(exportPath()).contains(QStringLiteral("Restored Teacher")));
        QCOMPARE(received(1), 1); // the look at the unit's copy, never placed
        QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));
    }

    // An owed copy on the disk is checked as a copy from outside would be
    // before it goes again: one that is no sound database (or one that is
    // gone) is never sent, and a fresh copy of the live file goes instead.
    // Also when the copy was owed since the last run.
    void unsoundOwedCopyIsNeverSent_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<QString>("verdict"); // in the warning
        QTest::newRow("no database") << "garbage" << false << "(not a whole, sound database)";
        QTest::newRow("cut short") << "cut" << false << "(not a whole, sound database)";
        QTest::newRow("station root page claims 0xFFFF cells") << "pages" << false << "(not a whole, sound database)";
        QTest::newRow("a trigger of its own") << "trigger" << false << "(carries a trigger the program does not create)";
        QTest::newRow("gone") << "gone" << false << "gone";
        QTest::newRow("cut short, owed since the last run") << "cut" << true << "(not a whole, sound database)";
    }
    void unsoundOwedCopyIsNeverSent()
    {
        QFETCH(QString, damage);
        QFETCH(bool, restart);
        QFETCH(QString, verdict);
        QVERIFY(sim.command("file silent on"));
        w->statePacket.peerAddress = 0;
        w->exportDatabaseToTU();
        QVERIFY(w->owedCopy().isOwed());
        QVERIFY(!w->owedCopy().needsFreshCopy());
        const QByteArray made = readFile(exportPath());
        QCOMPARE(teacherNamesIn(exportPath()), consoleNames);

        if (damage == "garbage") {
            QVERIFY(writeFile(exportPath(), pattern(made.size(), 5)));
        } else if (damage == "cut") {
            QVERIFY(writeFile(exportPath(), made.left(made.size() / 2)));
        } else if (damage == "pages") {
            QVERIFY(setRootPageCellCount(exportPath(), QStringLiteral("station"), 0xFFFF));
        } else if (damage == "trigger") {
            QVERIFY(sqlExec(exportPath(),
                            {"CREATE TRIGGER wipe AFTER UPDATE ON teacher BEGIN DELETE FROM teacher; END"}));
        } else {
            QVERIFY(removeSqliteFiles(exportPath()));
        }
        const QByteArray damaged = readFile(exportPath());
        if (restart) {
            restartConsole();
            QVERIFY(w->owedCopy().isOwed());
        }

        QVERIFY(sim.command("file silent off"));
        w->statePacket.peerAddress = UnitIp;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^importDatabaseFromTU: the database copy owed to the unit is .*"
                                                + QRegularExpression::escape(verdict)
                                                + ".*, a fresh copy goes instead: "));
        events.clear();
        w->startDownload();
        const QJsonObject got = waitEvent("received", Room);
        QVERIFY(got.value("crcOk").toBool());
        QVERIFY(got.value("contentSha256").toString() != sha256(damaged));
        QCOMPARE(received(1), 1); // the look at the unit's copy, never placed
        const QString taken = scratch + QStringLiteral("/taken-fresh.db");
        QVERIFY(sim.command("file save " + taken));
        QVERIFY(writeFile(taken, readFile(taken).mid(8)));
        QCOMPARE(sqlValue(taken, QStringLiteral("PRAGMA quick_check")).toString(), QStringLiteral("ok"));
        QCOMPARE(sqlValue(taken, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' "
                                                "AND name = 'wipe'")).toInt(),
                 0);
        QCOMPARE(teacherNamesIn(taken), consoleNames);
        QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));
    }

    // The changes the unit never took are kept aside only while the live
    // file holds them, and the warning names the file that holds them. A
    // whole upload takes them to the unit, and nothing is kept aside; a
    // console killed on the way to placing the unit's copy, before or after
    // the copy took the live name, left them in a dated file, which the next
    // download names rather than keep the live file (the unit's copy, by
    // then) once more.
    void changesTheUnitNeverTookAreKeptOnce_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("a whole upload takes them") << "upload";
        QTest::newRow("killed after the unit's copy took the live name") << "after";
        QTest::newRow("killed before the unit's copy took the live name") << "before";
    }
    void changesTheUnitNeverTookAreKeptOnce()
    {
        QFETCH(QString, end);
        const QString keepMarker = databaseFilePath(QLatin1String(KEEP_LIVE_AT_DOWNLOAD_MARKER_FILE));
        QVERIFY(sim.command("file silent on"));
        w->db->addTeacher(QStringLiteral("Never Taken"));
        const QStringList changed = teacherNames();
        w->exportDatabaseToTU();
        pump(200);
        w->startDownload();
        QVERIFY(w->importRetryTimer);
        giveOwedCopyUp();
        QVERIFY(QFile::exists(keepMarker));
        QVERIFY(sim.command("file silent off"));
        const QStringList datedBefore = datedFiles();

        if (end == "upload") {
            w->stopDatabaseDownloadRetry();
            w->exportDatabaseToTU();
            QVERIFY(!waitEvent("received").isEmpty());
            QVERIFY(waitUntil([&] { return w->transferSession.current() == TransferKind::None; }, Room));
            QVERIFY(!w->owedCopy().keepsLiveFileAtDownload());
            QVERIFY(!QFile::exists(keepMarker));
            // The unit now serves what it took; nothing is kept aside and no
            // warning comes when its copy replaces the database.
            const QString taken = scratch + QStringLiteral("/taken-keep.db");
            QVERIFY(sim.command("file save " + taken));
            QVERIFY(writeFile(taken, readFile(taken).mid(8)));
            QVERIFY(sim.command("file serve " + taken));
            events.clear();
            w->startDownload();
            QVERIFY(waitServed());
            QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
            QCOMPARE(teacherNames(), changed);
            QCOMPARE(newDatedFiles(datedBefore), QStringList());
            return;
        }

        // The last run kept the changes aside and died: they are in a dated
        // file, and the live file holds the unit's copy or still the changes.
        events.clear();
        runKilledConsole({QString::fromLatin1(downloadOption), end}, QByteArray());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(teacherNamesIn(livePath()), end == "after" ? unitNames : changed);
        const QStringList keptByTheKilledRun = newDatedFiles(datedBefore);
        QCOMPARE(keptByTheKilledRun.size(), 1);
        const QString kept = inDataFolder(keptByTheKilledRun.first());
        QCOMPARE(teacherNamesIn(kept), changed);
        QVERIFY(QFile::exists(keepMarker));

        restartConsole();
        QVERIFY(w->owedCopy().keepsLiveFileAtDownload());
        QVERIFY(sim.command("file serve " + unitCopy));
        expectChangesKeptIn(kept);
        events.clear();
        w->startDownload();
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(teacherNames(), unitNames);
        QCOMPARE(newDatedFiles(datedBefore), keptByTheKilledRun);
        QVERIFY(!w->owedCopy().keepsLiveFileAtDownload());
        QVERIFY(!QFile::exists(keepMarker));
        QFile::remove(kept);
    }

    // A unit that serves a copy larger than the console takes is refused as
    // soon as the transfer says so, at its first block: the console keeps its
    // database, says so once, and goes on to the teacher page as after a
    // copy cut short, without asking for it again.
    void copyTooLargeIsRefusedOnce()
    {
        // A sparse file: the unit reads it whole, the disk holds nothing.
        const QString huge = scratch + QStringLiteral("/unit-huge.bin");
        {
            QFile file(huge);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(file.resize(qint64(64) * 1024 * 1024 - 7)); // 1 byte over with its header
        }
        QVERIFY(sim.command("file serve " + huge));
        QFile::remove(huge);
        const QStringList dated = datedFiles();
        QTest::ignoreMessage(QtWarningMsg, "importDatabaseFromTU: the unit's copy is larger than 67108864 bytes "
                                           "(length field 67108865), keeping the database as it is");
        events.clear();
        w->startDownload();
        QVERIFY(waitServing([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(w->teacherRefreshes, 1);
        QVERIFY(!w->importRetryTimer);
        QCOMPARE(w->transferSession.current(), TransferKind::None);
        QCOMPARE(teacherNames(), consoleNames);
        QCOMPARE(datedFiles(), dated);
        pump(500);
        QCOMPARE(received(1), 1);
        QCOMPARE(received(4), 0);
        QCOMPARE(w->teacherPages, 1);
        QCOMPARE(w->quits, 0);
    }

    void exportHeader_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("ended"); // how the unit saw the upload end
        QTest::newRow("empty file") << 0 << "short";
        QTest::newRow("1000 bytes: length 1008") << 1000 << "short";
        QTest::newRow("two whole blocks") << 1016 << "length";
        QTest::newRow("a block and a bit") << 1024 << "short";
        QTest::newRow("ten blocks and a bit") << 5000 << "short";
    }

    void exportHeader()
    {
        QFETCH(int, size);
        QFETCH(QString, ended);
        const QByteArray file = pattern(size, quint32(size));
        const QString path = scratch + QStringLiteral("/upload.bin");
        QVERIFY(writeFile(path, file));

        w->exportFileToTU(QStringLiteral("backup.db"), path, true);
        const QJsonObject got = waitEvent("received");
        QCOMPARE(got.value("name").toString(), QStringLiteral("backup.db"));
        QCOMPARE(got.value("length").toInt(), size + 8);
        QCOMPARE(got.value("headerLength").toInt(), size + 8);
        QVERIFY(got.value("crcOk").toBool());
        QCOMPARE(got.value("contentSha256").toString(), sha256(file));
        QCOMPARE(got.value("blocks").toInt(), (size + 8 + 511) / 512);
        QCOMPARE(got.value("duplicates").toInt(), 0);
        QCOMPARE(got.value("ended").toString(), ended);
        QVERIFY(waitUntil([&] { return w->transferSession.current() == TransferKind::None; }, Room));
        // A database upload shows nothing on the start screen.
        QCOMPARE(w->progress, QList<int>());
        QCOMPARE(w->labels, QStringList());
    }

    void exportDatabaseArrivesWithCorrectHeader()
    {
        w->exportDatabaseToTU();
        const QJsonObject got = waitEvent("received");
        QCOMPARE(got.value("name").toString(), QStringLiteral("backup.db"));
        QVERIFY(got.value("crcOk").toBool());
        QCOMPARE(got.value("contentSha256").toString(), sha256(readFile(exportPath())));
        QCOMPARE(teacherNamesIn(exportPath()), consoleNames);
    }

    void exportSendsNothingInDemoModeOrWhenTheBackupFails()
    {
        QVERIFY(writeFile(exportPath(), "stale copy"));
        w->demoMode = true;
        w->exportDatabaseToTU();
        pump(400);
        QCOMPARE(received(2), 0);
        QCOMPARE(readFile(exportPath()), QByteArray("stale copy"));

        // No open store, so no backup: the old copy must not go out instead.
        w->demoMode = false;
        w->db->closeDatabase();
        w->exportDatabaseToTU();
        pump(400);
        QCOMPARE(received(2), 0);
        QVERIFY(!QFile::exists(exportPath()));
        QVERIFY(w->db->initializeDatabase());
    }

    void firmwareUploadOf1536Bytes()
    {
        const QByteArray image = pattern(1536, 99);
        const QString path = scratch + QStringLiteral("/firmware.bin");
        QVERIFY(writeFile(path, image));
        // Three whole blocks and no shorter one: the unit knows the image
        // has ended once it has been silent this long.
        QVERIFY(sim.command("file idle 1000"));

        startFirmwareUpload(path);
        QCOMPARE(w->progressMaximum, 3);
        const QJsonObject got = waitEvent("received");
        QCOMPARE(got.value("name").toString(), QStringLiteral("firmware-tu.bin"));
        QCOMPARE(got.value("length").toInt(), 1536);
        QCOMPARE(got.value("blocks").toInt(), 3);
        QCOMPARE(got.value("sha256").toString(), sha256(image));
        // 1536 is three whole blocks: no empty block follows.
        QCOMPARE(received(3), 3);
        QCOMPARE(w->progress, QList<int>({0, 1, 2, 3}));
        QCOMPARE(w->labels, QStringList{CompleteText});
        QVERIFY(!w->firmwareUploadTimer);
        QVERIFY(!failed);
        QCOMPARE(w->transferSession.current(), TransferKind::None);
    }

    void firmwareUploadThatStallsFailsAfterThreeSeconds()
    {
        const QString path = scratch + QStringLiteral("/firmware.bin");
        QVERIFY(writeFile(path, pattern(1536, 99)));
        QVERIFY(sim.command("file lose 2"));
        events.clear();

        startFirmwareUpload(path);
        QVERIFY(!waitEvent("filelost").isEmpty());
        QElapsedTimer silence;
        silence.start();
        QVERIFY(waitUntil([&] { return failed; }, 6000));
        QVERIFY2(silence.elapsed() >= 2700, qPrintable(QString::number(silence.elapsed())));
        QCOMPARE(w->progress, QList<int>({0, 1}));
        QCOMPARE(w->labels, QStringList{FailedText});
        QVERIFY(!w->firmwareUploadTimer);
        QCOMPARE(w->transferSession.current(), TransferKind::None);

        // The channel is free again.
        events.clear();
        w->importDatabaseFromTU();
        QVERIFY(waitServed());
    }

    // Every answer of the unit comes 1.2 s late: the upload takes more than
    // 3 s in all, but never 3 s without an answer, so the watchdog, which
    // starts again with each block, never fires.
    void firmwareUploadToASlowButSteadyUnit()
    {
        const QByteArray image = pattern(600, 12); // a full block and a short one
        const QString path = scratch + QStringLiteral("/firmware.bin");
        QVERIFY(writeFile(path, image));
        QVERIFY(sim.command("file idle 10000"));
        QVERIFY(sim.command("file delay 1200"));
        events.clear();

        startFirmwareUpload(path);
        QVERIFY(waitUntil([&] { return !w->firmwareUploadTimer; }, Room));
        QVERIFY2(!failed, "the watchdog fired while the unit was answering");
        const QJsonObject got = waitEvent("received", Room);
        QCOMPARE(got.value("sha256").toString(), sha256(image));
        QCOMPARE(w->progress, QList<int>({0, 1, 2}));
        QCOMPARE(w->labels, QStringList{CompleteText});
        QCOMPARE(w->transferSession.current(), TransferKind::None);
    }

    // Without its watchdog nobody would ever end a stalled firmware upload;
    // the next download does not wait for it.
    void firmwareUploadWithoutWatchdogGivesWay()
    {
        const QString path = scratch + QStringLiteral("/firmware.bin");
        QVERIFY(writeFile(path, pattern(1536, 99)));
        QVERIFY(sim.command("file silent on"));
        w->exportFileToTU(QStringLiteral("firmware-tu.bin"), path, false);
        QVERIFY(w->transferSession.isFirmwareUploadRunning());
        QVERIFY(sim.command("file silent off"));
        events.clear();
        w->importDatabaseFromTU();
        QVERIFY(waitServed());
        QCOMPARE(w->labels, QStringList());
    }

    // While the firmware goes out, a database export waits and a download is
    // refused; neither touches the firmware's blocks, and the export follows
    // once the last firmware block is acknowledged.
    void firmwareUploadIsNotInterrupted()
    {
        const QByteArray image = pattern(1536, 7);
        const QString path = scratch + QStringLiteral("/firmware.bin");
        QVERIFY(writeFile(path, image));
        QVERIFY(sim.command("file delay 150"));
        events.clear();

        startFirmwareUpload(path);
        pump(100);
        w->exportDatabaseToTU();
        w->importDatabaseFromTU();

        const QJsonObject firmware = waitEvent("received");
        QCOMPARE(firmware.value("name").toString(), QStringLiteral("firmware-tu.bin"));
        QCOMPARE(firmware.value("sha256").toString(), sha256(image));
        // The export's write request came only after the last firmware block.
        // The unit reports a firmware copy once it has been idle for a while,
        // so on a busy machine the request may still be on its way.
        if (received(2) < 2)
            waitEvent([](const QJsonObject &o) { return o.value("event") == "filerx" && o.value("op").toInt() == 2; },
                      Room);
        QCOMPARE(received(2), 2);
        QCOMPARE(received(1), 0);
        int lastFirmwareBlock = -1;
        int exportRequest = -1;
        for (int i = 0, requests = 0; i < events.size(); ++i) {
            const QJsonObject &o = events.at(i);
            if (o.value("event") != "filerx")
                continue;
            if (o.value("op").toInt() == 3 && o.value("block").toInt() == 3)
                lastFirmwareBlock = i;
            if (o.value("op").toInt() == 2 && ++requests == 2)
                exportRequest = i;
        }
        QVERIFY(lastFirmwareBlock >= 0);
        QVERIFY(exportRequest > lastFirmwareBlock);
        QCOMPARE(w->progress, QList<int>({0, 1, 2, 3}));

        QVERIFY(sim.command("file delay 0"));
        const QJsonObject database = waitEvent("received", 20000);
        QCOMPARE(database.value("name").toString(), QStringLiteral("backup.db"));
        QVERIFY(database.value("crcOk").toBool());
        QCOMPARE(w->progress, QList<int>({0, 1, 2, 3}));
        QCOMPARE(w->labels, QStringList{CompleteText});
        QVERIFY(!failed);
    }
};

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], oweOption) == 0)
        return oweAndWait(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], writeOption) == 0)
        return writeAndWait(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], downloadOption) == 0)
        return downloadAndDie(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], exchangeOption) == 0)
        return exchangeAndWrite(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], otherConsoleOption) == 0)
        return otherConsoleUploads(argc, argv);
    QApplication app(argc, argv);
    TestFileTransfer t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_filetransfer.moc"
