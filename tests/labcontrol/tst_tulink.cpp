// The console's link against the simulated unit on another bench host: the
// window's real socket, heartbeat and rules; the unit scripted line by line.
#include "linktestsupport.h"
#include "testsupport.h"

#include "app/consoleresources.h"

#include <QApplication>
#include <QJsonArray>
#include <QMap>
#include <QProcess>
#include <QTest>

namespace {

const QString Console = QStringLiteral("192.0.2.1");
const QString Unit = QStringLiteral("192.0.2.2");
const quint32 UnitIp = QHostAddress(Unit).toIPv4Address();

bool paired(const ProbeWindow &w)
{
    return quint32(w.statePacket.peerAddress) == UnitIp;
}

} // namespace

class TestTuLink : public QObject
{
    Q_OBJECT

    ProbeWindow *w = nullptr;
    TuSim sim;

    // Pairs through a unit that already names this console, so the first
    // heartbeat after pairing finds a fresh naming datagram.
    bool pairNamed()
    {
        return sim.command(QStringLiteral("peer ") + Console) && sim.command("silent off")
               && waitUntil([&] { return paired(*w) && w->heardFromUnit().lastPairingTime > 0; }, 5000);
    }

    // Marks each heartbeat's datagrams with the beat's number (in a mask the
    // link does not look at) for `ms`, and checks that every beat in the
    // window sent exactly `perBeat` datagrams; returns those datagrams.
    QList<QJsonObject> datagramsPerBeat(int ms, int perBeat)
    {
        runEvents(600);
        sim.clearReceived();
        int beats = 0;
        QMetaObject::Connection c = connect(windowTimer(w, "heartbeatTimer"), &QTimer::timeout, [&] {
            ++beats;
            w->statePacket.micMask1 = quint32(beats);
        });
        runEvents(ms);
        disconnect(c);
        runEvents(300); // the last beat's datagrams in flight
        w->statePacket.micMask1 = 0;
        QList<QJsonObject> marked;
        QMap<int, int> perMark;
        for (const QJsonObject &o : sim.received()) {
            const int mark = o.value("micMask1").toInt();
            if (mark >= 1 && mark < beats) { // sent by beats 2 .. beats
                marked << o;
                ++perMark[mark];
            }
        }
        for (int mark = 1; mark < beats; ++mark)
            if (perMark.value(mark) != perBeat) {
                qWarning("beat %d sent %d datagrams", mark + 1, perMark.value(mark));
                return {};
            }
        return marked;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(testsupport::benchHostCount(), 2);
        initConsoleResources();
        w = new ProbeWindow;
        // Until a datagram from another host arrives nothing clears the marks.
        QVERIFY(!windowTimer(w, "linkWatchdog")->isActive());
        QVERIFY(windowTimer(w, "heartbeatTimer")->isActive());
    }

    // The unit falls silent before the link is reset: it hears the console's
    // first heartbeat and answers it, and an answer read after the reset
    // would pair the console before the test began (on a loaded machine it
    // did). A console that paired meanwhile named the unit, which paired in
    // turn, so the unit is set free as well. Each test has the unit speak
    // once it has set it up.
    void init()
    {
        QVERIFY(sim.start(2));
        QVERIFY(sim.command("silent on"));
        QVERIFY(sim.command("peer free"));
        w->resetLink();
    }

    void cleanup()
    {
        sim.stop();
    }

    void cleanupTestCase()
    {
        delete w;
    }

    void broadcastsOncePerHeartbeatWhileUnpaired()
    {
        QVERIFY(sim.command("silent on"));
        const QList<QJsonObject> rx = datagramsPerBeat(2100, 1);
        QVERIFY(rx.size() >= 2);
        for (const QJsonObject &o : rx) {
            QCOMPARE(o.value("to").toString(), QStringLiteral("192.0.2.255"));
            QCOMPARE(o.value("port").toInt(), 8080);
            QCOMPARE(o.value("len").toInt(), 862);
            QCOMPARE(o.value("tag").toString(), QStringLiteral("50565443"));
            QCOMPARE(o.value("peerAddress").toString(), QStringLiteral("0.0.0.0"));
            QCOMPARE(o.value("fromConsole").toInt(), 1);
            QCOMPARE(o.value("headsetVolume").toInt(), 30);
        }
        QVERIFY(!paired(*w));
        // Its own broadcasts come back to the console and are dropped before
        // the watchdog.
        QVERIFY(!windowTimer(w, "linkWatchdog")->isActive());
    }

    void broadcastsOncePerAddressEntry()
    {
        // A second address on the bench interface (this host's namespace
        // only): its entry has a broadcast address as well. The address list
        // is read again at the next heartbeat.
        const QStringList add{"addr", "add", "192.0.2.101/24", "broadcast", "192.0.2.255", "dev", "eth0"};
        QCOMPARE(QProcess::execute("ip", add), 0);
        QVERIFY(sim.command("silent on"));
        const QList<QJsonObject> rx = datagramsPerBeat(1600, 2);
        QProcess::execute("ip", {"addr", "del", "192.0.2.101/24", "dev", "eth0"});
        QVERIFY(rx.size() >= 2);
        // Both come from this host, so neither reaches the console's rules.
        QVERIFY(!windowTimer(w, "linkWatchdog")->isActive());
        runEvents(600);
    }

    void pairsWithFreeUnitAndTimesOutOnceFirst()
    {
        // A slow unit: the heartbeat after pairing always comes before the
        // unit's next datagram, which is the first to name the console.
        QVERIFY(sim.command("interval 1500"));
        QVERIFY(sim.command("volumes 44 3 4"));
        QVERIFY(sim.command("silent off"));
        QVERIFY(waitUntil([&] { return w->count("pair") >= 1; }, 5000));
        // The free unit's volumes are taken at once, without the sliders.
        QCOMPARE(quint32(w->statePacket.headsetVolume), 44u);
        QCOMPARE(w->count("volumes"), 0);
        // Pairing alone does not count as being named: the next beat ends it.
        QVERIFY(waitUntil([&] { return w->count("logout") == 1; }, 2000));
        QVERIFY(!paired(*w));
        QVERIFY(w->calls.contains(QStringLiteral("page 1")));
        // The unit names the console next and the pairing holds from then on.
        QVERIFY(waitUntil([&] { return paired(*w) && w->heardFromUnit().lastPairingTime > 0; }, 5000));
        QCOMPARE(sim.status().value("paired").toString(), Console);
        runEvents(2500);
        QVERIFY(paired(*w));
        QCOMPARE(w->count("logout"), 1);
        QVERIFY(w->count("volumes 44 3 4") == 1);
    }

    void pairsWithUnitThatNamesIt()
    {
        QVERIFY(sim.command("silent on"));
        QVERIFY(sim.command("online 5"));
        QVERIFY(sim.command("silent off"));
        QVERIFY(pairNamed());
        // The same datagram went on through the naming rules.
        QVERIFY(w->calls.contains(QStringLiteral("online 5")));
        runEvents(1500);
        QVERIFY(paired(*w));
        QCOMPARE(w->count("logout"), 0);
        // Paired, the console unicasts to the unit.
        sim.clearReceived();
        runEvents(1100);
        const auto rx = sim.received();
        QVERIFY(rx.size() >= 2);
        for (const QJsonObject &o : rx) {
            QCOMPARE(o.value("to").toString(), Unit);
            QCOMPARE(o.value("peerAddress").toString(), Unit);
            QCOMPARE(o.value("onlineMask").toInt(), 5);
            // The console sends no firmware version or MAC address of its own.
            QCOMPARE(o.value("firmwareVersion").toString(), QStringLiteral("0.0.0.0"));
            QCOMPARE(o.value("tuMacAddress").toString(), QStringLiteral("00:00:00:00:00:00"));
        }
    }

    void adoptsUnitStateOnlyWhenItsSequenceChanges()
    {
        QVERIFY(pairNamed());
        QVERIFY(waitUntil([&] { return w->count("volumes 30 0 0") == 1; }, 2000));
        // A local change stands while the unit repeats its sequence number.
        w->statePacket.headsetVolume = 77;
        runEvents(1200);
        QCOMPARE(quint32(w->statePacket.headsetVolume), 77u);
        QCOMPARE(w->count("volumes"), 1);

        QVERIFY(sim.command("route A 3 1 0x80000000"));
        QVERIFY(waitUntil([&] { return w->count("volumes") == 2; }, 2000));
        QCOMPARE(quint32(w->statePacket.headsetVolume), 30u);
        QCOMPARE(quint32(w->statePacket.routingA[3][1]), 0x80000000u);
        QVERIFY(sim.command("split 1"));
        QVERIFY(sim.command("volumes 40 5 6"));
        QVERIFY(waitUntil([&] { return w->calls.contains(QStringLiteral("volumes 40 5 6")); }, 2000));
        QCOMPARE(quint32(w->statePacket.classSplit), 1u);
        QCOMPARE(quint32(w->statePacket.roomVolume), 5u);
        QCOMPARE(quint32(w->statePacket.recordVolume), 6u);
    }

    void unitRepeatingSequenceZeroIsNeverAdopted()
    {
        QVERIFY(sim.command("sequence 0"));
        QVERIFY(sim.command("calling 0x80000000"));
        QVERIFY(pairNamed());
        runEvents(1200);
        QCOMPARE(w->count("volumes"), 0);
        QCOMPARE(w->count("firmware"), 0);
        QVERIFY(w->calls.contains(QStringLiteral("call 2147483648")));
        QCOMPARE(quint32(w->statePacket.callMask), 0x80000000u);
    }

    void firmwareLabels_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("carried");
        QTest::addColumn<bool>("offered");
        QTest::newRow("newer by a two-digit number") << "1.0.10.0" << "1.0.9.0" << false;
        QTest::newRow("older") << "1.0.8.0" << "1.0.9.0" << true;
        QTest::newRow("older by a two-digit number") << "1.0.9.0" << "1.0.10.0" << true;
        QTest::newRow("same") << "2.1.0.255" << "2.1.0.255" << false;
    }

    void firmwareLabels()
    {
        QFETCH(QString, unit);
        QFETCH(QString, carried);
        QFETCH(bool, offered);
        w->bundledFirmwareVersion = carried;
        QVERIFY(sim.command("firmware " + unit));
        QVERIFY(pairNamed());
        QVERIFY(waitUntil([&] { return w->count("firmware") == 1; }, 2000));
        QCOMPARE(w->firmware.versionLabel, "Firmware version: " + unit);
        QCOMPARE(w->firmware.updateOffered, offered);
        QCOMPARE(w->firmware.aboutText, offered ? QStringLiteral("About (!)") : QStringLiteral("About"));
        QCOMPARE(w->firmware.updateLabel,
                 offered ? "Firmware update " + carried + " is available. Select Perform Firmware Update below."
                         : QStringLiteral("The firmware is up to date."));
    }

    void marksAndNewlyOnlineStations()
    {
        QVERIFY(sim.command("online 0x80000001"));
        QVERIFY(sim.command("calling 1"));
        QVERIFY(pairNamed());
        QVERIFY(waitUntil([&] { return w->count("add") == 1; }, 2000));
        QCOMPARE(w->heardFromUnit().lastGreenMask, 0x80000001u);
        QVERIFY(w->calls.contains(QStringLiteral("online 2147483649")));
        QVERIFY(w->calls.contains(QStringLiteral("call 1")));
        // The same mask again adds nothing; a new one does.
        runEvents(1100);
        QCOMPARE(w->count("add"), 1);
        QVERIFY(sim.command("online 0x80000003"));
        QVERIFY(waitUntil([&] { return w->count("add") == 2; }, 2000));
        // While the start screen shows, stations do not join the room plan.
        w->startScreenVisible = true;
        QVERIFY(sim.command("online 7"));
        QVERIFY(waitUntil([&] { return w->calls.contains(QStringLiteral("online 7")); }, 2000));
        QCOMPARE(w->count("add"), 2);
        QCOMPARE(w->heardFromUnit().lastGreenMask, 0x80000003u);
        // The console echoes the masks back.
        QVERIFY(!sim.waitFor([](const QJsonObject &o) {
                        return o.value("event") == "rx" && o.value("onlineMask").toInt() == 7
                               && o.value("callMask").toInt() == 1;
                    },
                    2000)
                     .isEmpty());
    }

    void startScreenWaitingStartsTheDownload()
    {
        w->startScreenVisible = true;
        w->startScreenPage = StartScreenPage::Connect;
        w->statePacket.takeoverRequest = 1;
        QVERIFY(pairNamed());
        QCOMPARE(quint32(w->statePacket.takeoverRequest), 0u);
        QVERIFY(w->downloadPending());
        QVERIFY(windowTimer(w, "importRetryTimer")->isActive());
        QCOMPARE(windowTimer(w, "importRetryTimer")->interval(), 5000);
        runEvents(1200);
        // Once at once; the timer repeats it, not every datagram.
        QCOMPARE(w->count("import"), 1);
        QVERIFY(w->count("download") >= 2);
    }

    void silenceClearsMarksEveryFiveSeconds()
    {
        QVERIFY(pairNamed());
        QVERIFY(windowTimer(w, "linkWatchdog")->isActive());
        QVERIFY(sim.command("silent on"));
        QVERIFY(waitUntil([&] { return w->count("clear") == 1; }, 7000));
        // It goes on firing while the silence lasts.
        QVERIFY(windowTimer(w, "linkWatchdog")->isActive());
        QCOMPARE(windowTimer(w, "linkWatchdog")->interval(), 5000);
    }

    void pairingTimesOutAfterTwentySeconds()
    {
        qint64 now = QDateTime::currentMSecsSinceEpoch();
        w->linkClock = [&] { return now; };
        QVERIFY(pairNamed());
        QVERIFY(sim.command("silent on"));
        const qint64 named = w->heardFromUnit().lastPairingTime;
        QCOMPARE(named, now);
        QVERIFY(w->count("volumes") == 1);
        QVERIFY(w->heardFromUnit().lastTuSequence != 0);

        now = named + 20000;
        runEvents(1100);
        QVERIFY(paired(*w));
        QCOMPARE(w->count("logout"), 0);

        now = named + 20001;
        QVERIFY(waitUntil([&] { return !paired(*w); }, 1500));
        QCOMPARE(w->count("logout"), 1);
        QVERIFY(w->calls.contains(QStringLiteral("page 1")));
        QCOMPARE(w->heardFromUnit().lastTuSequence, 0u);
    }

    void pairingTimeoutInDemoModeKeepsTheTeacher()
    {
        qint64 now = QDateTime::currentMSecsSinceEpoch();
        w->linkClock = [&] { return now; };
        w->setDemoMode(true);
        QVERIFY(pairNamed());
        QVERIFY(sim.command("silent on"));
        now += 60000;
        QVERIFY(waitUntil([&] { return !paired(*w); }, 1500));
        w->setDemoMode(false);
        QCOMPARE(w->count("logout"), 0);
        QCOMPARE(w->count("page"), 0);
    }

    void dropsWhatIsNotAUnitsDatagram_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("watchdog");
        QTest::newRow("from another port") << "port 9000" << false;
        QTest::newRow("non-zero reserved") << "reserved 1" << true;
        QTest::newRow("from a console") << "fromconsole 1" << true;
    }

    void dropsWhatIsNotAUnitsDatagram()
    {
        QFETCH(QString, setup);
        QFETCH(bool, watchdog);
        QVERIFY(sim.command("silent on"));
        QVERIFY(sim.command(setup));
        QVERIFY(sim.command("peer " + Console));
        QVERIFY(sim.command("silent off"));
        QVERIFY(sim.command("send"));
        runEvents(1200);
        QVERIFY(!paired(*w));
        QCOMPARE(w->calls, QStringList());
        QCOMPARE(windowTimer(w, "linkWatchdog")->isActive(), watchdog);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestTuLink t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_tulink.moc"
