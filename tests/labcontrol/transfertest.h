#pragma once

// What the tests of the file channel against the simulated unit on another
// bench host share (tst_filetransfer: the transfer itself; tst_owedexport:
// what the unit is owed, with consoles that are killed and start again): the
// window whose start screen the test plays, and the fixture around it.
#include "storefixture.h"
#include "linktestsupport.h"
#include "testsupport.h"

#include "app/consoleresources.h"
#include "app/startup.h"
#include "datastore/databasefiles.h"
#include "datastore/databasepaths.h"
#include "datastore/filesteps.h"
#include "datastore/welkodatabase.h"
#include "console/mainwindow.h"
#include "labcontrol/databasedownload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <functional>

namespace transfertest {

using testsupport::readFile;
using testsupport::writeFile;

inline const QString Console = QStringLiteral("192.0.2.1");
inline const QString Unit = QStringLiteral("192.0.2.2");
// A second address of the unit's host, for answers from another host.
inline const QString UnitAlias = QStringLiteral("192.0.2.102");
inline const quint32 UnitIp = QHostAddress(Unit).toIPv4Address();

// How long a test waits for what must happen: with room for a slow or busy
// machine, since only a failing test waits it out. Waits that must see
// nothing happen are short and named where they are.
constexpr int Room = 30000;

inline const QString CompleteText =
    QStringLiteral("The firmware update is complete. Reboot the Teacher Unit by toggling the power switch.");
inline const QString FailedText = QStringLiteral("The firmware update failed. Restart the Teacher Unit and try again.");

inline QByteArray pattern(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 7;
    for (char &c : bytes) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    return bytes;
}

inline QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

inline QStringList teacherNamesIn(const QString &file)
{
    QStringList out;
    for (const QVariantList &r : sqlRows(file, QStringLiteral("SELECT name FROM teacher ORDER BY id")))
        out << r.value(0).toString();
    return out;
}

// Waits in an event loop, which serves each datagram as it arrives: waitUntil
// sleeps between its looks, which costs a lock-step transfer milliseconds a
// block.
inline bool waitServing(const std::function<bool()> &condition, int timeoutMs)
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
inline QStringList datedFiles()
{
    const QFileInfo live(databaseFilePath(QLatin1String(LIVE_DATABASE_FILE)));
    return live.dir().entryList({QStringLiteral("ondrix5-old-*.db")}, QDir::Files, QDir::Name);
}

// The warning of a download that replaced changes the unit never took, naming
// the dated file they were kept in.
inline void expectChangesKeptAside()
{
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^importDatabaseFromTU: the unit's copy replaced changes it never "
                                            "took; they are kept in \".*/ondrix5-old-[0-9]{8}-[0-9]{6}\\.db\"$"));
}

// The warning of a download that replaced changes the unit never took,
// naming exactly the file they are kept in.
inline void expectChangesKeptIn(const QString &file)
{
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^importDatabaseFromTU: the unit's copy replaced changes it never "
                                            "took; they are kept in \""
                                            + QRegularExpression::escape(file) + "\"$"));
}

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

    // What the link does when the unit names this console on the search page;
    // with retriesByHand its retry timer ticks only when the test makes it.
    void startDownload()
    {
        linkStartDatabaseDownload();
        if (retriesByHand && downloadPending())
            windowTimer(this, "importRetryTimer")->stop();
    }
    bool retriesByHand = false;
    // What the link does when the unit names another console.
    void showTakeoverPage() { linkShowStartScreenPage(StartScreenPage::LogoutOtherTeacher); }
    // What the link learns when the unit names this console, or none.
    void unitNamesNoOtherConsole() { linkUnitNamesAnotherConsole(false); }

protected:
    bool linkLessonOn() const override { return !startScreenVisible; }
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

// The window, the simulated unit with its reports, and the copies each test
// starts from; every test starts logged out on the search page, paired by hand
// on a clock that never lets the pairing time out.
class TransferTest : public QObject
{
    Q_OBJECT

protected:
    TransferWindow *w = nullptr;
    TuSim sim;
    QList<QJsonObject> events; // what the unit reported, as seen by waitEvent
    // Reports that came in while a command to the unit waited for its
    // answer: the next waitEvent sees them first, as if they came then.
    QList<QJsonObject> passedOver;
    // The reports seen so far count no more, nor do those a command passed
    // over: what follows is counted from here.
    void forgetEvents()
    {
        events.clear();
        passedOver.clear();
    }
    QString scratch;
    QString consoleCopy;      // the console's database as each test starts
    QString unitCopy;         // the unit's database copy
    QStringList consoleNames;
    QStringList unitNames;
    // The window's retry timer ticks only by hand (TransferWindow::
    // startDownload): on a slowed run its own ticks would come between the
    // steps of a test that counts the looks and sends each tick makes.
    bool retriesByHand = false;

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
        while (!passedOver.isEmpty()) {
            const QJsonObject o = passedOver.takeFirst();
            events << o;
            if (accept(o))
                return o;
        }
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

    // Waits until the unit has received `count` datagrams of this opcode
    // (as received() counts them); their number then.
    int waitReceived(int opcode, int count)
    {
        if (received(opcode) < count)
            waitEvent([&](const QJsonObject &) { return received(opcode) >= count; }, Room);
        return received(opcode);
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

    // What the start screen does for a firmware update: the upload under
    // its watchdog, whose expiry reports the failure and ends the upload.
    void startFirmwareUpload(const QString &image)
    {
        QVERIFY(w->startFirmwareUpload(QStringLiteral("firmware-tu.bin"), image));
    }
    bool firmwareUploadFailed() const { return w->labels.contains(FailedText); }

    // The text of the warning that gives an owed copy up.
    static constexpr const char *givenUpText = "importDatabaseFromTU: the unit took the owed copy of the database in "
                                               "none of 3 attempts, each after a look at its copy; asking for its copy";

    // One look of the retry timer while changes are owed to a unit that
    // serves its copy: its copy comes back, and the owed copy's write request
    // goes.
    void lookAndSend()
    {
        const int sent = received(2);
        QVERIFY(QMetaObject::invokeMethod(windowTimer(w, "importRetryTimer"), "timeout"));
        QCOMPARE(waitReceived(2, sent + 1), sent + 1);
    }

    // The retry timer's looks go on, each followed by the owed copy, which
    // the unit (ignoring every write request) never takes, until the
    // console gives the owed copy up and asks for the unit's copy; the unit
    // is silent by then, and the test lets that copy come.
    void giveOwedCopyUp()
    {
        QVERIFY(sim.command("file silent off"));
        QVERIFY(sim.command("file writes ignore"));
        for (int look = 0; look < 10 && w->owedCopy().sends() < OwedCopy::maxSends; ++look)
            lookAndSend();
        QCOMPARE(w->owedCopy().sends(), OwedCopy::maxSends);
        QVERIFY(w->owedCopy().isOwed());
        QVERIFY(sim.command("file silent on"));
        QVERIFY(sim.command("file writes take"));
        QTest::ignoreMessage(QtWarningMsg, givenUpText);
        QVERIFY(QMetaObject::invokeMethod(windowTimer(w, "importRetryTimer"), "timeout"));
        QVERIFY(!w->owedCopy().isOwed());
        QCOMPARE(w->transferSession.current(), TransferKind::Download);
    }

    // Back to a window as each test starts it: logged out, waiting for the
    // unit's copy on a clock that never lets the pairing time out.
    void prepareWindow()
    {
        w->retriesByHand = retriesByHand;
        w->forgetTheUnit();
        w->linkClock = [] { return qint64(0); };
        w->statePacket.peerAddress = UnitIp;
        w->setDemoMode(false);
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
    // the unit's this console never exchanged with it; what each warning
    // says of its file after the name goes to keptUnitCopyNotes, and every
    // warning to warningsDuring.
    QStringList keptUnitCopyNotes;
    QStringList warningsDuring;
    QStringList keptUnitCopyClaims(const std::function<void()> &during)
    {
        static QStringList claims;
        static QStringList notes;
        static QStringList warnings;
        claims.clear();
        notes.clear();
        warnings.clear();
        const QtMessageHandler previousHandler =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
                static const QRegularExpression claim(QStringLiteral(
                    "^importDatabaseFromTU: the unit held a copy this console never exchanged with it; the owed "
                    "copy replaces it, and the unit's copy is kept in \"([^\"]*)\"(.*)$"));
                if (type != QtWarningMsg)
                    return;
                warnings << text;
                const QRegularExpressionMatch match = claim.match(text);
                if (match.hasMatch()) {
                    claims << match.captured(1);
                    notes << match.captured(2);
                }
            });
        during();
        qInstallMessageHandler(previousHandler);
        keptUnitCopyNotes = notes;
        warningsDuring = warnings;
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
        sim.passedOver = [this](const QJsonObject &o) { passedOver << o; };
        QVERIFY(sim.start(2));
        // Only the file channel speaks; the console is paired by hand, on a
        // clock that never lets the pairing time out.
        QVERIFY(sim.command("silent on"));
        QVERIFY(sim.command("file trace on"));
        QVERIFY(sim.command("file serve " + unitCopy));
        // An upload the console has to stop for a moment (a busy machine, a
        // window's first pass through its events) is not ended by the unit
        // under it; tests that look at the end by silence set their own.
        QVERIFY(sim.command("file idle 5000"));
        forgetEvents();
        restoreConsoleDatabase();
        prepareWindow();
    }

    void cleanup()
    {
        filesteps::failAtStep(0);
        // A test that failed between closing the window and opening the one
        // of the next start leaves none: the tests after it need one.
        if (!w)
            restartConsole();
        sim.stop();
        w->forgetTheUnit();
        w->abandonFirmwareUpload();
        w->transferSession = TransferSession();
        w->unitNamesNoOtherConsole();
        w->settleOwedCopy();
    }

    void cleanupTestCase()
    {
        delete w;
    }
};

} // namespace transfertest
