// What the unit is owed of the console's database, against the simulated
// unit on another bench host: the owed copy that goes before the unit's copy
// is asked for, the unit's copy looked at and kept before it is replaced,
// changes given up and kept aside, and consoles killed on the way (the test
// program runs as a console of its own, which the test kills, and the test's
// window is the next start).
#include "transfertest.h"

#include "app/consoleresources.h"
#include "datastore/candidatejudge.h"
#include "datastore/filesteps.h"
#include "forms/settings/settingsexpanded.h"

#include <QApplication>
#include <QScopeGuard>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sys/types.h>
#include <unistd.h>

using namespace transfertest;

namespace {

// Options of the test program run as a console of its own, which the test
// kills (below).
const char *const oweOption = "--owe-and-wait";
const char *const downloadOption = "--download-and-die";
const char *const exchangeOption = "--exchange-and-write";
const char *const otherConsoleOption = "--other-console-uploads";

const QString writtenAfterTheExchange = QStringLiteral("Written After The Exchange");
const QString writtenWhileItWent = QStringLiteral("Written While It Went");
const QString otherConsolesTeacher = QStringLiteral("Other Console's Teacher");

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
    w.setDemoMode(true);
    w.db->addTeacher(QStringLiteral("Demo Teacher"));
    std::fputs("owed\n", stdout);
    std::fflush(stdout);
    return app.exec();
}

// A console paired with the unit by hand, on a clock that never lets the
// pairing time out, as the tests' own window is; its window has taken its
// first pass through its events before the first transfer.
void pairByHand(MainWindow &w)
{
    w.forgetTheUnit();
    w.linkClock = [] { return qint64(0); };
    w.statePacket.peerAddress = UnitIp;
    QCoreApplication::processEvents();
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
// unit has taken the copy whole ("written"; "after-demo" in Demo Mode);
// "during" while the copy goes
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
    if (when.startsWith("after")) {
        sayOnceTheUploadEnds(w, "written", [&w, when] {
            w.setDemoMode(when == "after-demo");
            w.db->addTeacher(writtenAfterTheExchange);
        });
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
    w.forgetTheUnit();
    w.linkClock = [] { return qint64(0); };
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

class TestOwedExport : public transfertest::TransferTest
{
    Q_OBJECT

public:
    TestOwedExport() { retriesByHand = true; }

    // The download asked for serves the unit's copy, which takes the live
    // name; the console's database is in the one dated file made since
    // `datedBefore`, which is removed once checked.
    void unitCopyTookTheLiveNameKeepingItOnce(const QStringList &datedBefore)
    {
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(teacherNames(), unitNames);
        const QStringList kept = newDatedFiles(datedBefore);
        QCOMPARE(kept.size(), 1);
        const QString keptPath = inDataFolder(kept.first());
        QCOMPARE(teacherNamesIn(keptPath), consoleNames);
        QFile::remove(keptPath);
    }

    // The unit's state datagram, naming `console`, as the receive rules get
    // it from the socket (the unit's own state channel is silent here).
    void unitNamesConsole(const QString &console)
    {
        StatePacket unitSays;
        std::memcpy(unitSays.tag, "PVTC", 4);
        unitSays.peerAddress = QHostAddress(console).toIPv4Address();
        unitSays.sequence = w->heardFromUnit().lastTuSequence + 1;
        w->handleStateDatagram(UnitIp, statelink::StatePort, unitSays.data(), StatePacket::Size);
    }

private slots:
    // The same while the database holds changes the unit never took: the
    // database is back, so nothing claims that the unit's copy replaced
    // them, and the next copy of the unit's that does still keeps them.
    void placedCopyClearedOnOpeningKeepsChangesTheUnitNeverTook()
    {
        w->setKeepLiveFileAtDownload(true);
        const QStringList datedBefore = datedFiles();
        ClearingStoreInPlace swapped(w->db);
        QVERIFY(swapped.holding());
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
        QVERIFY(swapped.giveBack());

        QVERIFY(served);
        QVERIFY(shown);
        QCOMPARE(names, consoleNames);
        QCOMPARE(claims, QStringList());
        QVERIFY(w->owedCopy().keepsLiveFileAtDownload());
        QCOMPARE(datedFiles().size() - datedBefore.size(), 1); // the cleared copy, taken away by the store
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
            QVERIFY(w->downloadPending());
            pump(300);
        }
        w->statePacket.peerAddress = 0;
        w->exportDatabaseToTU();
        QVERIFY(w->owedCopy().isOwed());
        QVERIFY(sim.command("file silent off"));
        forgetEvents();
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
        if (w->downloadPending())
            windowTimer(w, "importRetryTimer")->stop(); // its ticks come by hand here
        if (retrying)
            QVERIFY(QMetaObject::invokeMethod(windowTimer(w, "importRetryTimer"), "timeout"));
        const QJsonObject got = waitEvent("received", Room);
        QCOMPARE(got.value("name").toString(), QStringLiteral("backup.db"));
        QVERIFY(got.value("crcOk").toBool());
        QCOMPARE(got.value("contentSha256").toString(), sha256(readFile(exportPath())));
        QCOMPARE(teacherNamesIn(exportPath()), consoleNames);
        QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));
        QCOMPARE(received(1), 1); // the look at the unit's copy, never placed

        // The retry asks for the unit's copy now.
        QVERIFY(w->downloadPending());
        QVERIFY(QMetaObject::invokeMethod(windowTimer(w, "importRetryTimer"), "timeout"));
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

        forgetEvents();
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
        forgetEvents();
        w->exportDatabaseToTU();
        QVERIFY(!waitEvent("filelost").isEmpty());
        // The unit gives up on it with the first block only.
        QCOMPARE(waitEvent("received").value("ended").toString(), QStringLiteral("idle"));
        QVERIFY(sim.command("file idle 10000"));
        QCOMPARE(w->transferSession.current(), TransferKind::DatabaseUpload);
        QVERIFY(w->owedCopy().isOwed());

        // The unit is back and names this console on the search page; the
        // retry timer asks again.
        forgetEvents();
        w->startDownload();
        QVERIFY(w->downloadPending());
        for (int retry = 0; retry < 3 && received(2) == 0 && w->downloadPending(); ++retry) {
            QVERIFY(QMetaObject::invokeMethod(windowTimer(w, "importRetryTimer"), "timeout"));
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
        const QString taken = serveWhatTheUnitTook(QStringLiteral("taken.db"));
        QVERIFY(!taken.isEmpty());
        QVERIFY(QMetaObject::invokeMethod(windowTimer(w, "importRetryTimer"), "timeout"));
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(received(1), 2);
        QCOMPARE(teacherNames(), consoleNames);
        QCOMPARE(teacherNamesIn(livePath()), consoleNames);
    }

    // A unit that serves its copy but never takes an upload whole (here: it
    // ignores every write request) cannot keep the console on its search
    // page: after three sends of the owed copy, each after a look at the
    // unit's copy, its own copy is asked for. A send that has had no answer
    // by the next look of the retry timer has stalled. A look that brings
    // nothing back (here: the unit answers none) sends nothing, and is none
    // of the three. The unit's copy then replaces changes it never took:
    // the live file is kept under a dated name, not only in the rolling copy
    // the next download replaces.
    void owedCopyResendsAreCapped()
    {
        QVERIFY(sim.command("file silent on"));
        w->exportDatabaseToTU();
        pump(200);
        forgetEvents();
        w->startDownload();
        QVERIFY(w->downloadPending());
        for (int look = 0; look < 4; ++look)
            QVERIFY(QMetaObject::invokeMethod(windowTimer(w, "importRetryTimer"), "timeout"));
        QCOMPARE(waitReceived(1, 5), 5);
        QCOMPARE(w->owedCopy().sends(), 0);
        QVERIFY(w->owedCopy().isOwed());
        QVERIFY(QFile::exists(markerPath()));

        giveOwedCopyUp();
        QCOMPARE(received(2), OwedCopy::maxSends);
        QVERIFY(!QFile::exists(markerPath()));
        QCOMPARE(w->owedCopy().sends(), 0);

        const QStringList datedBefore = datedFiles();
        QVERIFY(sim.command("file silent off"));
        expectChangesKeptAside();
        QVERIFY(QMetaObject::invokeMethod(windowTimer(w, "importRetryTimer"), "timeout"));
        unitCopyTookTheLiveNameKeepingItOnce(datedBefore);
    }

    // Whatever the look at the unit's copy brings back, the owed copy goes,
    // within the lesson too, and what the unit held is kept first where any
    // of it arrived: a copy whose every byte arrived under a wrong CRC, or
    // one cut short, is the unit's copy as far as the console can know it,
    // kept as it arrived (asking again would only bring the same bytes); a
    // copy too large at its first block has nothing to keep. A look the unit does not answer
    // is asked again, in a lesson by the window's look timer, as the retry
    // timer does on the search page.
    void whatTheLookBringsBackIsKeptBeforeTheOwedCopyGoes_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<bool>("lesson"); // an export looks, after a new pairing; else the search page's retry
        QTest::addColumn<bool>("unansweredFirst");
        QTest::addColumn<QByteArray>("kept"); // null: nothing
        QTest::addColumn<QString>("note");    // in the warning, after the file's name

        const QByteArray copy = readFile(unitCopy);
        const QString wrongCrc = QStringLiteral(" (as it arrived, under a wrong CRC)");
        QTest::newRow("a wrong CRC") << QStringList{"file corrupt on"} << false << false << copy << wrongCrc;
        QTest::newRow("a wrong CRC, in a lesson") << QStringList{"file corrupt on"} << true << false << copy << wrongCrc;
        QTest::newRow("a wrong CRC, unpadded") << QStringList{"file corrupt on", "file end unpadded"} << false << false
                                               << copy << wrongCrc;
        QTest::newRow("no answer at first, in a lesson") << QStringList() << true << true << copy << QString();
        // Cut short without the sentinel: the bytes that arrived, which
        // may be the whole file where the length field counts more.
        QTest::newRow("cut short")
            << QStringList{"file end unpadded", "file cut 1000"} << false << false << copy.left(copy.size() - 1000)
            << QStringLiteral(" (cut short: the %1 bytes that arrived of %2)").arg(copy.size() - 1000).arg(copy.size());
        QTest::newRow("cut short, in a lesson")
            << QStringList{"file end unpadded", "file cut 1000"} << true << false << copy.left(copy.size() - 1000)
            << QStringLiteral(" (cut short: the %1 bytes that arrived of %2)").arg(copy.size() - 1000).arg(copy.size());
        QTest::newRow("the length field counting more")
            << QStringList{"file end unpadded", "file claim 600"} << false << false << copy
            << QStringLiteral(" (cut short: the %1 bytes that arrived of %2)").arg(copy.size()).arg(copy.size() + 600);
        QTest::newRow("too large at its first block: nothing to keep")
            << QStringList{QStringLiteral("file claim %1").arg(DownloadAssembler::maxDownloadSize)} << false << false
            << QByteArray() << QString();
    }
    void whatTheLookBringsBackIsKeptBeforeTheOwedCopyGoes()
    {
        QFETCH(QStringList, commands);
        QFETCH(bool, lesson);
        QFETCH(bool, unansweredFirst);
        QFETCH(QByteArray, kept);
        QFETCH(QString, note);
        for (const QString &f : unitCopiesKept())
            QVERIFY(QFile::remove(inDataFolder(f)));
        for (const QString &c : commands)
            QVERIFY(sim.command(c));
        if (unansweredFirst)
            QVERIFY(sim.command("file silent on"));
        if (lesson) {
            w->startScreenVisible = false;
            w->pairWithTU(UnitIp);
        }
        const QString owedTeacher = QStringLiteral("Owed Teacher");
        w->db->addTeacher(owedTeacher);
        QVERIFY(w->owedCopy().isOwed());
        forgetEvents();
        QJsonObject got;
        const QStringList claims = keptUnitCopyClaims([&] {
            if (lesson)
                w->exportDatabaseToTU();
            else
                w->startDownload();
            if (unansweredFirst) {
                QCOMPARE(waitReceived(1, 1), 1);
                pump(300);
                QCOMPARE(received(2), 0);
                QVERIFY(sim.command("file silent off"));
                QVERIFY(!w->downloadPending());
                QVERIFY(windowTimer(w, "unitCopyLookTimer") && windowTimer(w, "unitCopyLookTimer")->isActive());
                QVERIFY(QMetaObject::invokeMethod(windowTimer(w, "unitCopyLookTimer"), "timeout"));
            }
            got = waitEvent("received", Room);
        });
        if (QTest::currentTestFailed())
            return; // a check inside the lambda failed
        QVERIFY(got.value("crcOk").toBool());
        QCOMPARE(got.value("contentSha256").toString(), sha256(readFile(exportPath())));
        QVERIFY(teacherNamesIn(exportPath()).contains(owedTeacher));
        QCOMPARE(received(1), unansweredFirst ? 2 : 1); // the looks, never placed
        QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));
        QVERIFY(teacherNames().contains(owedTeacher));
        if (kept.isNull()) {
            QCOMPARE(claims, QStringList());
            QCOMPARE(unitCopiesKept(), QStringList());
        } else {
            QCOMPARE(claims.size(), 1);
            QCOMPARE(readFile(claims.first()), kept);
            QCOMPARE(keptUnitCopyNotes, QStringList{note});
            QCOMPARE(unitCopiesKept().size(), 1);
        }
    }

    // A look that brings the header alone of a copy whose length field
    // counts bytes (one short DATA, with the sentinel or without) brings
    // nothing of the unit's copy: nothing is sent, the look is asked for
    // again (on the search page by the retry timer, in a lesson by the look
    // timer), and the copy that comes then is kept before the owed copy
    // goes. A length field that counts no byte is an empty copy: the owed
    // copy replaces it at once, with nothing to keep.
    void aLookThatBringsNoByteSendsNothing_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<bool>("lesson");
        QTest::addColumn<bool>("emptyCopy");
        const QString headerAlone = QStringLiteral("file cut %1").arg(readFile(unitCopy).size());
        for (const bool lesson : {false, true}) {
            const char *where = lesson ? ", in a lesson" : "";
            QTest::addRow("the header alone%s", where) << QStringList{"file end unpadded", headerAlone} << lesson << false;
            QTest::addRow("the header alone, under the sentinel%s", where)
                << QStringList{"file end sentinel", headerAlone} << lesson << false;
        }
        QTest::newRow("an empty copy") << QStringList{"file end unpadded", "file serve none"} << false << true;
        QTest::newRow("an empty copy under the sentinel") << QStringList{"file end sentinel", "file serve none"} << false
                                                           << true;
    }
    void aLookThatBringsNoByteSendsNothing()
    {
        QFETCH(QStringList, commands);
        QFETCH(bool, lesson);
        QFETCH(bool, emptyCopy);
        for (const QString &f : unitCopiesKept())
            QVERIFY(QFile::remove(inDataFolder(f)));
        for (const QString &c : commands)
            QVERIFY(sim.command(c));
        if (lesson) {
            w->startScreenVisible = false;
            w->pairWithTU(UnitIp);
        }
        const QString owedTeacher = QStringLiteral("Owed Teacher");
        w->db->addTeacher(owedTeacher);
        QVERIFY(w->owedCopy().isOwed());
        forgetEvents();
        keptUnitCopyClaims([&] {
            if (lesson) {
                w->exportDatabaseToTU();
                // Its ticks come by hand here.
                QVERIFY(windowTimer(w, "unitCopyLookTimer"));
                windowTimer(w, "unitCopyLookTimer")->stop();
            } else {
                w->startDownload();
            }
            QVERIFY(waitServed());
            pump(300);
        });
        if (QTest::currentTestFailed())
            return; // a check inside the lambda failed
        QCOMPARE(received(1), 1);
        QCOMPARE(unitCopiesKept(), QStringList());
        if (emptyCopy) {
            QCOMPARE(waitReceived(2, 1), 1);
            QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));
            QCOMPARE(unitCopiesKept(), QStringList());
            return;
        }
        QCOMPARE(received(2), 0);
        QCOMPARE(warningsDuring.filter(QStringLiteral("brought none of its")).size(), 1);
        QVERIFY(w->owedCopy().isOwed());
        QVERIFY(w->owedCopy().checkingUnitCopy());

        // Asked again, the unit serves its copy whole: kept, then the owed
        // copy goes.
        QVERIFY(sim.command("file cut 0"));
        QVERIFY(sim.command("file end padded"));
        QTimer *again = lesson ? windowTimer(w, "unitCopyLookTimer") : windowTimer(w, "importRetryTimer");
        QVERIFY(again);
        QJsonObject got;
        const QStringList claims = keptUnitCopyClaims([&] {
            QVERIFY(QMetaObject::invokeMethod(again, "timeout"));
            got = waitEvent("received", Room);
        });
        QVERIFY(got.value("crcOk").toBool());
        QVERIFY(teacherNamesIn(exportPath()).contains(owedTeacher));
        QCOMPARE(received(1), 2);
        QCOMPARE(claims.size(), 1);
        QCOMPARE(readFile(claims.first()), readFile(unitCopy));
        QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));
    }

    // A look whose copy cannot be kept (every file step fails, as on a full
    // disk; the copies kept from the unit are at their bound; the disk is
    // down to the room kept for the database) sends nothing, says why at
    // each try, and stays wanted: the look timer asks again, and the next
    // export looks before its copy goes, so nothing ever replaces a copy
    // that was not kept.
    void aKeepThatFailsLeavesTheLookWanted_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("why"); // a pattern of what the warning says of the keep
        QTest::newRow("every file step fails")
            << "steps" << QRegularExpression::escape(QStringLiteral("the unit's copy could not be kept in the data folder"));
        QTest::newRow("the copies kept at their bound")
            << "bound"
            << QRegularExpression::escape(QStringLiteral("the unit's copy is not kept: the copies kept from the unit take 0 "
                                                         "bytes, and its %1 more would pass their bound of 1 ")
                                              .arg(readFile(unitCopy).size()));
        QTest::newRow("no room left for the database")
            << "room"
            << QStringLiteral("the unit's copy is not kept: the disk has [0-9]+ bytes free, and its %1 would leave "
                              "less than the %2 kept free for the database")
                   .arg(readFile(unitCopy).size())
                   .arg(std::numeric_limits<qint64>::max() / 2);
    }
    void aKeepThatFailsLeavesTheLookWanted()
    {
        QFETCH(QString, failing);
        QFETCH(QString, why);
        for (const QString &f : unitCopiesKept())
            QVERIFY(QFile::remove(inDataFolder(f)));
        w->startScreenVisible = false;
        w->pairWithTU(UnitIp);
        w->db->addTeacher(QStringLiteral("Owed Teacher"));
        forgetEvents();
        const KeepBound normal = setUnitCopyKeepBound(KeepBound());
        setUnitCopyKeepBound(normal);
        const auto fail = [&](bool on) {
            if (failing == QLatin1String("steps"))
                filesteps::failAtStep(on ? 1 : 0, true);
            else if (failing == QLatin1String("bound"))
                setUnitCopyKeepBound(on ? KeepBound{1, -1} : normal);
            else
                setUnitCopyKeepBound(on ? KeepBound{-1, std::numeric_limits<qint64>::max() / 2} : normal);
        };
        const auto restore = qScopeGuard([&] { fail(false); });
        QStringList claims = keptUnitCopyClaims([&] {
            w->exportDatabaseToTU();
            // Its ticks come by hand here.
            QVERIFY(windowTimer(w, "unitCopyLookTimer"));
            windowTimer(w, "unitCopyLookTimer")->stop();
            fail(true);
            QVERIFY(waitServed());
            pump(300);
            QVERIFY(w->owedCopy().checkingUnitCopy());
            QVERIFY(QMetaObject::invokeMethod(windowTimer(w, "unitCopyLookTimer"), "timeout"));
            QVERIFY(waitServed());
            pump(300);
            fail(false);
        });
        fail(false);
        if (QTest::currentTestFailed())
            return; // a check inside the lambda failed
        QCOMPARE(received(1), 2);
        QCOMPARE(received(2), 0);
        QCOMPARE(claims, QStringList());
        QCOMPARE(unitCopiesKept(), QStringList());
        const QRegularExpression warning(
            QStringLiteral("^importDatabaseFromTU: the unit holds a copy this console never exchanged with it; ") + why
            + QStringLiteral(".*: the owed copy does not replace it, and it is asked for again$"));
        QVERIFY2(warningsDuring.filter(warning).size() == 2, qPrintable(warningsDuring.join('\n')));
        QVERIFY(w->owedCopy().isOwed());
        QVERIFY(w->owedCopy().unitMayHaveChanged());

        // The next export, with room on the disk, looks first.
        forgetEvents();
        QJsonObject got;
        claims = keptUnitCopyClaims([&] {
            w->exportDatabaseToTU();
            got = waitEvent("received", Room);
        });
        QVERIFY(got.value("crcOk").toBool());
        QCOMPARE(received(1), 1);
        QCOMPARE(claims.size(), 1);
        QCOMPARE(readFile(claims.first()), readFile(unitCopy));
        QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));
    }

    // Another console's takeover request reaches the unit alone: this
    // console hears the unit name the other one while it is still paired.
    // From then on no copy goes to the unit by any road (the class settings
    // closing with the lesson, an export that waited for the firmware
    // upload, the look timer of a look wanted in the lesson, a look under
    // way, the rest of an upload under way): the changes stay owed, and
    // once the unit names this console again its copy (the other console's
    // work, say) is looked at and kept, then the owed copy goes.
    void noCopyGoesToAUnitAnotherConsoleHolds_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("the class settings closing with the lesson") << "class settings";
        QTest::newRow("an export that waited for the firmware upload") << "waiting export";
        QTest::newRow("the look timer") << "look timer";
        QTest::newRow("a look under way") << "look under way";
        QTest::newRow("an upload under way") << "upload under way";
    }
    void noCopyGoesToAUnitAnotherConsoleHolds()
    {
        QFETCH(QString, road);
        const QString otherConsole = QStringLiteral("192.0.2.3");
        for (const QString &f : unitCopiesKept())
            QVERIFY(QFile::remove(inDataFolder(f)));
        const QString owedTeacher = QStringLiteral("Written Before The Takeover");
        forgetEvents();
        int writeRequests = 0; // that went before the unit named the other console
        int readRequests = 0;
        if (road == QLatin1String("class settings")) {
            // The panel closes, and sends what was written, only as a
            // widget that was shown.
            w->show();
            const auto hide = qScopeGuard([this] { w->hide(); });
            QVERIFY(QTest::qWaitForWindowExposed(w));
            w->startScreenVisible = false;
            w->loginAsTeacher(1, 1, true);
            w->showPopup(w->settingsExpanded);
            QVERIFY(w->settingsExpanded->isVisible());
            w->db->addTeacher(owedTeacher);
            unitNamesConsole(otherConsole);
            QVERIFY(w->settingsExpanded->isHidden());
            // The panel's copy is made once the event loop turns.
            QVERIFY(waitUntil([&] { return QFileInfo(exportPath()).isFile(); }, Room));
            pump(300);
        } else if (road == QLatin1String("waiting export")) {
            startFirmwareUpload(scratch + QStringLiteral("/raw1000.bin"));
            w->db->addTeacher(owedTeacher);
            w->exportDatabaseToTU();
            unitNamesConsole(otherConsole);
            QVERIFY(waitUntil([&] { return w->labels.contains(CompleteText); }, Room));
            QVERIFY(QFileInfo(exportPath()).isFile());
            pump(300);
            writeRequests = 1; // the firmware's
        } else if (road == QLatin1String("look under way")) {
            // The look is asked for; the unit names the other console
            // before any of its blocks is read.
            w->startScreenVisible = false;
            w->pairWithTU(UnitIp);
            w->db->addTeacher(owedTeacher);
            w->exportDatabaseToTU();
            QVERIFY(windowTimer(w, "unitCopyLookTimer"));
            windowTimer(w, "unitCopyLookTimer")->stop();
            unitNamesConsole(otherConsole);
            QVERIFY(waitServed());
            pump(300);
            readRequests = 1;
        } else if (road == QLatin1String("upload under way")) {
            // The write request goes; the unit names the other console
            // before its first acknowledgement is read.
            w->db->addTeacher(owedTeacher);
            w->exportDatabaseToTU();
            QCOMPARE(w->transferSession.current(), TransferKind::DatabaseUpload);
            unitNamesConsole(otherConsole);
            QCOMPARE(waitReceived(2, 1), 1);
            pump(500);
            writeRequests = 1;
        } else {
            QVERIFY(sim.command("file silent on"));
            w->startScreenVisible = false;
            w->pairWithTU(UnitIp);
            w->db->addTeacher(owedTeacher);
            w->exportDatabaseToTU();
            // Its ticks come by hand here.
            QVERIFY(windowTimer(w, "unitCopyLookTimer"));
            windowTimer(w, "unitCopyLookTimer")->stop();
            QCOMPARE(waitReceived(1, 1), 1);
            unitNamesConsole(otherConsole);
            QVERIFY(sim.command("file silent off"));
            QVERIFY(QMetaObject::invokeMethod(windowTimer(w, "unitCopyLookTimer"), "timeout"));
            pump(300);
            readRequests = 1;
        }
        if (QTest::currentTestFailed())
            return;
        // Nor does a retry of the search page look for it.
        w->importDatabaseFromTU();
        pump(300);
        QCOMPARE(received(2), writeRequests);
        QCOMPARE(received(1), readRequests);
        for (const QJsonObject &o : qAsConst(events))
            QVERIFY(o.value("event") != "received" || o.value("name") != "backup.db" || o.value("ended") == "idle");
        if (road == QLatin1String("upload under way"))
            QCOMPARE(received(3), 0);
        QCOMPARE(unitCopiesKept(), QStringList());
        QVERIFY(w->owedCopy().isOwed());
        QVERIFY(teacherNamesIn(exportPath()).contains(owedTeacher));

        // The unit names this console again, which waits on the takeover
        // page: the search page's retry looks, keeps, and sends.
        w->startScreenVisible = true;
        w->startScreenPage = StartScreenPage::LogoutOtherTeacher;
        QJsonObject got;
        const QStringList claims = keptUnitCopyClaims([&] {
            unitNamesConsole(Console);
            QVERIFY(windowTimer(w, "importRetryTimer"));
            windowTimer(w, "importRetryTimer")->stop(); // its ticks come by hand here
            // The rules asked once; an upload whose blocks stopped (or
            // whose request was held back) gives way to the look at a later
            // tick.
            for (int tick = 0; tick < 4 && w->transferSession.current() != TransferKind::Download; ++tick)
                QVERIFY(QMetaObject::invokeMethod(windowTimer(w, "importRetryTimer"), "timeout"));
            QCOMPARE(w->transferSession.current(), TransferKind::Download);
            // An upload the unit still had under way ends first, unfinished.
            got = waitEvent(
                [](const QJsonObject &o) {
                    return o.value("event") == "received" && o.value("ended") != "idle"
                        && o.value("ended") != "superseded";
                },
                Room);
        });
        if (QTest::currentTestFailed())
            return;
        QVERIFY(got.value("crcOk").toBool());
        QCOMPARE(got.value("name").toString(), QStringLiteral("backup.db"));
        QVERIFY(teacherNamesIn(exportPath()).contains(owedTeacher));
        QCOMPARE(got.value("contentSha256").toString(), sha256(readFile(exportPath())));
        QCOMPARE(claims.size(), 1);
        QCOMPARE(readFile(claims.first()), readFile(unitCopy));
        QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));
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
        QVERIFY(w->downloadPending());
        giveOwedCopyUp();
        QVERIFY(!QFile::exists(markerPath()));

        restartConsole();
        QVERIFY(!w->owedCopy().isOwed());
        QVERIFY(w->owedCopy().keepsLiveFileAtDownload());

        const QStringList datedBefore = datedFiles();
        QVERIFY(sim.command("file silent off"));
        expectChangesKeptAside();
        forgetEvents();
        w->startDownload();
        unitCopyTookTheLiveNameKeepingItOnce(datedBefore);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!w->owedCopy().keepsLiveFileAtDownload());

        // Kept once: nothing on the disk keeps it again at the next start.
        QVERIFY(!QFile::exists(databaseFilePath(QLatin1String(KEEP_LIVE_AT_DOWNLOAD_MARKER_FILE))));
    }

    // Each copy that becomes owed gets three sends of its own: the sends of
    // an earlier copy to a unit that went away do not count against it.
    void everyOwedCopyGetsItsOwnSends()
    {
        QVERIFY(sim.command("file writes ignore"));
        w->exportDatabaseToTU();
        pump(200);
        forgetEvents();
        w->startDownload();
        QVERIFY(w->downloadPending());
        QCOMPARE(waitReceived(2, 1), 1);
        lookAndSend();
        QCOMPARE(w->owedCopy().sends(), 2);

        // The unit goes away; a change made meanwhile is copied unpaired.
        w->stopDatabaseDownloadRetry();
        w->statePacket.peerAddress = 0;
        w->db->addTeacher(QStringLiteral("Added While Away"));
        w->exportDatabaseToTU();
        QVERIFY(w->owedCopy().isOwed());

        pump(300);
        w->statePacket.peerAddress = UnitIp;
        forgetEvents();
        w->startDownload();
        QVERIFY(w->downloadPending());
        giveOwedCopyUp();
        QCOMPARE(waitReceived(1, OwedCopy::maxSends + 1), OwedCopy::maxSends + 1);
        QCOMPARE(received(2), OwedCopy::maxSends);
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

        w->setDemoMode(true);
        w->db->addTeacher(QStringLiteral("Demo Teacher"));
        w->exportDatabaseToTU();
        // The demo ends (logging out clears it) and the unit is back.
        w->setDemoMode(false);
        w->statePacket.peerAddress = UnitIp;
        forgetEvents();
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
        forgetEvents();
        w->startDownload();
        const QJsonObject got = waitEvent("received", Room);
        QVERIFY(got.value("crcOk").toBool());
        QCOMPARE(got.value("contentSha256").toString(), sha256(made));
        QCOMPARE(received(1), 1); // the look at the unit's copy, never placed
        QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));
        QVERIFY(!QFile::exists(markerPath()));

        const QString taken = serveWhatTheUnitTook(QStringLiteral("taken-restart.db"));
        QVERIFY(!taken.isEmpty());
        QVERIFY(QMetaObject::invokeMethod(windowTimer(w, "importRetryTimer"), "timeout"));
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(received(1), 2);
        QVERIFY(teacherNames().contains(QStringLiteral("Written While Away")));
        QVERIFY(!teacherNames().contains(QStringLiteral("Demo Teacher")));
    }

    // A write is owed from the moment it is made, not only once a copy of it
    // is (the class settings write their rows at once and copy at Done): a
    // console that exchanged a copy with the unit, wrote and was killed
    // before any copy of the write was made makes a fresh copy at its next
    // start and sends it before asking for the unit's copy, and the download
    // then brings the change back. The unit still holds the copy this
    // console last exchanged with it, so nothing of the unit's is kept.
    // Demo Mode's writes owe nothing.
    void writeOutlivesAKilledConsole_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("owed");
        QTest::newRow("a teacher's write") << "after" << true;
        QTest::newRow("a write in Demo Mode") << "after-demo" << false;
    }
    void writeOutlivesAKilledConsole()
    {
        QFETCH(QString, mode);
        QFETCH(bool, owed);
        runKilledConsole({QString::fromLatin1(exchangeOption), mode}, "written");
        if (QTest::currentTestFailed())
            return;
        // The unit serves the copy it took whole, from before the write.
        QCOMPARE(teacherNamesIn(serveWhatTheUnitTook(QStringLiteral("taken-exchanged.db"))), consoleNames);
        QVERIFY(teacherNamesIn(livePath()).contains(writtenAfterTheExchange));
        QCOMPARE(teacherNamesIn(exportPath()), consoleNames);
        QCOMPARE(QFile::exists(markerPath()), owed);
        const QStringList keptBefore = unitCopiesKept();

        const QStringList claims = keptUnitCopyClaims([&] {
            restartConsole();
            QCOMPARE(w->owedCopy().isOwed(), owed);
            forgetEvents();
            w->startDownload();
            if (!owed)
                return;
            const QJsonObject got = waitEvent("received", Room);
            QVERIFY(got.value("crcOk").toBool());
            QCOMPARE(got.value("contentSha256").toString(), sha256(readFile(exportPath())));
            QVERIFY(teacherNamesIn(exportPath()).contains(writtenAfterTheExchange));
            QCOMPARE(received(1), 1); // the look at the unit's copy, never placed
            QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));
            QVERIFY(!QFile::exists(markerPath()));
            QVERIFY(!serveWhatTheUnitTook(QStringLiteral("taken-written.db")).isEmpty());
            QVERIFY(QMetaObject::invokeMethod(windowTimer(w, "importRetryTimer"), "timeout"));
        });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(claims, QStringList());
        QCOMPARE(unitCopiesKept(), keptBefore);
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(received(1), owed ? 2 : 1);
        QCOMPARE(received(2), owed ? 1 : 0);
        QCOMPARE(teacherNames().contains(writtenAfterTheExchange), owed);
    }

    // Two consoles on one unit. This one exchanges a copy with the unit,
    // writes and is killed; meanwhile another console sends the unit its own
    // work. At the next start the owed copy goes before the unit's copy is
    // asked for, but first the unit's copy is looked at: it is not the copy
    // this console last exchanged, so it is kept for good under a dated
    // name, which the warning names, and then the owed copy goes. Both
    // consoles' work lasts. (A unit that still holds what this console sent
    // gets the owed copy with nothing kept: writeOutlivesAKilledConsole.)
    void owedCopyKeepsAnotherConsolesWork()
    {
        runKilledConsole({QString::fromLatin1(exchangeOption), QStringLiteral("after")}, "written");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QFile::exists(markerPath()));
        const QString otherData = scratch + QStringLiteral("/other-console");
        QVERIFY(QDir(otherData).removeRecursively());
        runKilledConsole({QString::fromLatin1(otherConsoleOption)}, "uploaded", otherData);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(teacherNamesIn(serveWhatTheUnitTook(QStringLiteral("taken-other.db"))).contains(otherConsolesTeacher));
        const QStringList keptBefore = unitCopiesKept();

        QJsonObject got;
        const QStringList claims = keptUnitCopyClaims([&] {
            restartConsole();
            QVERIFY(w->owedCopy().isOwed());
            forgetEvents();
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
        QCOMPARE(kept.size(), 1);
        const QString keptPath = inDataFolder(kept.first());
        QVERIFY(teacherNamesIn(keptPath).contains(otherConsolesTeacher));
        QCOMPARE(claims, QStringList{keptPath});

        // The unit's copy that comes back holds this console's write.
        QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));
        QVERIFY(QMetaObject::invokeMethod(windowTimer(w, "importRetryTimer"), "timeout"));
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
        forgetEvents();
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

        forgetEvents();
        w->exportDatabaseToTU();
        QVERIFY(!waitEvent("received", Room).isEmpty());
        QCOMPARE(received(1), 0);
    }

    // A copy of the unit's that the console refused on the search page is
    // kept there; when the console's first export then replaces it on the
    // unit, the look before finds it kept already: the warning names the
    // same file and says so, and no second file is written.
    void refusedUnitCopyIsKeptOnceBeforeTheExportReplacesIt()
    {
        const QString refused = scratch + QStringLiteral("/unit-trigger.db");
        QVERIFY(sim.command("file serve " + refused));
        w->pairWithTU(UnitIp);
        const QStringList keptBefore = unitCopiesKept();
        forgetEvents();
        w->startDownload();
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(teacherNames(), consoleNames);
        QStringList kept = unitCopiesKept();
        for (const QString &f : keptBefore)
            kept.removeOne(f);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readFile(inDataFolder(kept.first())), readFile(refused));

        // Logged in, the teacher adds a teacher.
        w->startScreenVisible = false;
        w->db->addTeacher(QStringLiteral("Added In The Lesson"));
        forgetEvents();
        QJsonObject got;
        const QStringList claims = keptUnitCopyClaims([&] {
            w->exportDatabaseToTU();
            got = waitEvent("received", Room);
        });
        QVERIFY(got.value("crcOk").toBool());
        QCOMPARE(received(1), 1); // the look at the unit's copy
        QCOMPARE(claims, QStringList{inDataFolder(kept.first())});
        QCOMPARE(keptUnitCopyNotes, QStringList{QStringLiteral(" (kept there at an earlier request)")});
        QStringList keptNow = unitCopiesKept();
        for (const QString &f : keptBefore)
            keptNow.removeOne(f);
        QCOMPARE(keptNow, kept);
        QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));
        QFile::remove(inDataFolder(kept.first()));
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

        forgetEvents();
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

        forgetEvents();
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
        // Its check is one step that never ends: ended when its time is out,
        // the console running on meanwhile.
        QTest::newRow("a check that never ends in one step") << "one step" << false << "(takes too long to check)";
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
        } else if (damage == "one step") {
            QVERIFY(sqlExec(exportPath(),
                            {"PRAGMA writable_schema = ON",
                             "UPDATE sqlite_master SET sql = replace(sql, 'DEFAULT 0)', 'DEFAULT 0, CHECK (instr("
                             "printf(''%.*c'', 2000000, ''a''), printf(''%.*c'', 1000000, ''a'') || ''b'') = 0))') "
                             "WHERE name = 'teacher'"}));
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
        forgetEvents();
        const int budget = setCandidateCheckBudget(1000);
        const auto budgetBack = qScopeGuard([budget] { setCandidateCheckBudget(budget); });
        testsupport::EventLoopGaps gaps;
        w->startDownload();
        const QJsonObject got = waitEvent("received", Room);
        const qint64 longest = gaps.longestMs();
        QVERIFY2(longest < 2000, QByteArray::number(longest).constData());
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

    // The owed copy's check lets the console's events run. The console
    // paired with another unit meanwhile (here the unit's second address,
    // which the console cannot tell from another unit): the copy does not go
    // there, over a copy nobody looked at; the changes stay owed, and go
    // after a look at the unit once it is paired again.
    void theOwedCopyGoesOnlyToTheUnitItWasCheckedFor()
    {
        const QString slow = testsupport::slowCandidateChecker(scratch, 0.5);
        QVERIFY(!slow.isEmpty());
        const QString checker = setCandidateChecker(slow);
        const auto restoreChecker = qScopeGuard([checker] { setCandidateChecker(checker); });
        QVERIFY(sim.command("file silent on"));
        w->statePacket.peerAddress = 0;
        w->exportDatabaseToTU();
        QVERIFY(w->owedCopy().isOwed());
        QVERIFY(!w->owedCopy().needsFreshCopy());
        QVERIFY(sim.command("file silent off"));
        w->statePacket.peerAddress = UnitIp;
        bool moved = false;
        QTimer another;
        connect(&another, &QTimer::timeout, [&] {
            if (candidateBeingJudged() && !moved) {
                moved = true;
                w->statePacket.peerAddress = QHostAddress(UnitAlias).toIPv4Address();
            }
        });
        another.start(20);
        QTest::ignoreMessage(QtWarningMsg, "importDatabaseFromTU: the unit changed while the owed copy was checked, "
                                           "it does not go this time");
        forgetEvents();
        w->startDownload();
        QVERIFY(waitServing([&] { return moved && !candidateBeingJudged(); }, Room));
        another.stop();
        pump(500); // what the console sent, had it sent anything
        QCOMPARE(received(2), 0);
        QVERIFY(w->owedCopy().isOwed());

        w->statePacket.peerAddress = UnitIp;
        w->importDatabaseFromTU(); // the retry
        QCOMPARE(waitReceived(2, 1), 1);
        QVERIFY(waitUntil([&] { return !w->owedCopy().isOwed(); }, Room));
    }

    // A station whose student row is not there is a row the store reads (a
    // student without a name): the copy that holds it is sound, and goes as
    // it was made; refused, the console could never send its own database.
    void owedCopyWithAStationMissingItsStudentGoesAsMade()
    {
        QVERIFY(sim.command("file silent on"));
        w->statePacket.peerAddress = 0;
        w->exportDatabaseToTU();
        QVERIFY(w->owedCopy().isOwed());
        QVERIFY(!w->owedCopy().needsFreshCopy());
        QVERIFY(sqlExec(exportPath(),
                        {"INSERT INTO class (id, name, teacher) VALUES (7, 'Odd', 1)",
                         "INSERT INTO student (id, name, class) VALUES (70, 'Ann', 7)",
                         "INSERT INTO station (port, x, y, class, student_0, student_1) VALUES (3, 0, 0, 7, 70, 71)"}));
        const QByteArray made = readFile(exportPath());

        QVERIFY(sim.command("file silent off"));
        w->statePacket.peerAddress = UnitIp;
        forgetEvents();
        w->startDownload();
        const QJsonObject got = waitEvent("received", Room);
        QVERIFY(got.value("crcOk").toBool());
        QCOMPARE(got.value("contentSha256").toString(), sha256(made));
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
        QVERIFY(w->downloadPending());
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
            const QString taken = serveWhatTheUnitTook(QStringLiteral("taken-keep.db"));
            QVERIFY(!taken.isEmpty());
            forgetEvents();
            w->startDownload();
            QVERIFY(waitServed());
            QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
            QCOMPARE(teacherNames(), changed);
            QCOMPARE(newDatedFiles(datedBefore), QStringList());
            return;
        }

        // The last run kept the changes aside and died: they are in a dated
        // file, and the live file holds the unit's copy or still the changes.
        forgetEvents();
        runKilledConsole({QString::fromLatin1(downloadOption), end}, QByteArray());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(teacherNamesIn(livePath()), end == "after" ? unitNames : changed);
        const QStringList keptByTheKilledRun = newDatedFiles(datedBefore);
        QCOMPARE(keptByTheKilledRun.size(), 1);
        const QString kept = inDataFolder(keptByTheKilledRun.first());
        QCOMPARE(teacherNamesIn(kept), changed);
        QVERIFY(QFile::exists(keepMarker));

        // The next start: what the killed run left half-written is gone, as
        // start-up removes it, and nothing else.
        restartConsole();
        const QStringList left = QDir(QFileInfo(livePath()).absolutePath()).entryList(QDir::Files);
        for (const QString &f : left)
            QVERIFY2(!f.endsWith(QLatin1String(".tmp")), qPrintable(f));
        QVERIFY(QFile::exists(kept));
        QVERIFY(w->owedCopy().keepsLiveFileAtDownload());
        QVERIFY(sim.command("file serve " + unitCopy));
        expectChangesKeptIn(kept);
        forgetEvents();
        w->startDownload();
        QVERIFY(waitServed());
        QVERIFY(waitUntil([&] { return w->teacherPages == 1; }, Room));
        QCOMPARE(teacherNames(), unitNames);
        QCOMPARE(newDatedFiles(datedBefore), keptByTheKilledRun);
        QVERIFY(!w->owedCopy().keepsLiveFileAtDownload());
        QVERIFY(!QFile::exists(keepMarker));
        QFile::remove(kept);
    }
};

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], oweOption) == 0)
        return oweAndWait(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], downloadOption) == 0)
        return downloadAndDie(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], exchangeOption) == 0)
        return exchangeAndWrite(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], otherConsoleOption) == 0)
        return otherConsoleUploads(argc, argv);
    QApplication app(argc, argv);
    TestOwedExport t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_owedexport.moc"
