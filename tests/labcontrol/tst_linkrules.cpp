// The receive rules and the heartbeat's decision, taken as functions of the
// datagram and of what the window answers; no socket, no widget.
#include "labcontrol/linkrules.h"
#include "labcontrol/ownaddresses.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSet>
#include <QTest>

#include <cstring>

namespace {

// Tests the console's receive rules and heartbeat decision by calling
// statelink::applyStateDatagram and statelink::runHeartbeat directly, with a fake host that
// answers the rules' questions from plain fields and logs each action it is asked for as a string,
// in order. Console bundles a StatePacket with the three link fields that LinkFields carries, and
// its receive and beat helpers pass them in, so each test sets up state, feeds one datagram built
// by unitDatagram and compares the call log and the packet afterwards. Data-driven slots cover the
// drop rules, pairing, takeover, the start-screen download, truncated and oversized datagrams and
// heartbeat timing. Further slots check firmware version parsing and ordering, the --setmac
// argument test and the address snapshot helpers. ip() turns a dotted quad into the host-order
// IPv4 number the rules compare against.
quint32 ip(const char *s)
{
    return QHostAddress(QString::fromLatin1(s)).toIPv4Address();
}

// The console's own address; it is in FakeHost::own, so a datagram sent from it is dropped before
// the watchdog is touched.
const quint32 Us = ip("192.0.2.1");
const quint32 Unit = ip("192.0.2.2");
// A second console: named in a unit's peerAddress it means the unit is paired elsewhere; as a
// sender with fromConsole set it makes the datagram another console's.
const quint32 OtherConsole = ip("192.0.2.3");

// Each query returns a plain field the test sets beforehand, and each action appends one string to
// calls, so a test can compare the exact order of actions.
class FakeHost : public LinkHost
{
public:
    QSet<quint32> own{Us, ip("127.0.0.1")};
    // Milliseconds, judging by the heartbeat rows (20000 is still "20 s ago"); kept well above
    // zero so now minus an age stays positive.
    qint64 now = 1000000;
    bool demo = false;
    bool setMac = false;
    // Stands for "a teacher is logged in" in the takeover rows and for "the start screen is
    // hidden" in the download rows.
    bool lessonOn = true;
    StartScreenPage page = StartScreenPage::Other;
    bool roomSetup = false;
    QStringList calls;
    // Set by Console's constructor; linkPairWith writes peerAddress through it, so a pairing shows
    // up in the packet the test inspects.
    StatePacket *packet = nullptr;

    bool linkIsOwnAddress(quint32 a) const override { return own.contains(a); }
    qint64 linkNow() const override { return now; }
    bool linkDemoMode() const override { return demo; }
    bool linkSetMacMode() const override { return setMac; }
    bool linkLessonOn() const override { return lessonOn; }
    StartScreenPage linkStartScreenPage() const override { return page; }
    bool linkRoomSetupShown() const override { return roomSetup; }
    void linkRestartWatchdog() override { calls << "watchdog"; }
    void linkPairWith(quint32 a) override
    {
        calls << "pair " + QHostAddress(a).toString();
        packet->peerAddress = a;
    }
    void linkShowMacAddress(const QString &m) override { calls << "mac " + m; }
    void linkShowStartScreenPage(StartScreenPage p) override { calls << QStringLiteral("page %1").arg(int(p)); }
    void linkStartDatabaseDownload() override { calls << "download"; }
    void linkShowVolumes(int h, int r, int rec) override { calls << QStringLiteral("volumes %1 %2 %3").arg(h).arg(r).arg(rec); }
    void linkShowFirmware(const QString &v) override { calls << "firmware " + v; }
    void linkShowOnlineMarks(quint32 m) override { calls << QStringLiteral("online %1").arg(m); }
    void linkAddNewlyOnlineStations() override { calls << "add"; }
    void linkShowCallMarks(quint32 m) override { calls << QStringLiteral("call %1").arg(m); }
    void linkLogout() override { calls << "logout"; }
    // Kept apart from calls: what each datagram of the unit told, with the
    // number of calls made before it was told.
    QList<std::pair<bool, int>> namesAnother;
    // Stores calls.size() at the moment of telling; a value of 1 means it came straight after the
    // watchdog call.
    void linkUnitNamesAnotherConsole(bool another) override { namesAnother.append({another, int(calls.size())}); }
};

// The console's side: its packet and link fields, and a host.
struct Console
{
    // The console's outgoing packet; the rules copy what they adopt into it, and the tests check
    // that its own fixed fields survive.
    StatePacket packet;
    // Left at 0 until a datagram names this console; the heartbeat measures the pairing age from
    // it.
    qint64 lastPairingTime = 0;
    quint32 lastTuSequence = 0;
    // The online mask last used for adding stations; repeatedSequenceAdoptsNothing and
    // roomSetupKeepsNewStationsOut read it back after receive.
    quint32 lastGreenMask = 0;
    FakeHost host;

    // Fields the console owns and the tests expect to keep: the tag, a headset volume of 30 and
    // fromConsole 1.
    Console()
    {
        std::memcpy(packet.tag, "PVTC", 4);
        packet.headsetVolume = 30;
        packet.fromConsole = 1;
        host.packet = &packet;
    }
    // A fresh LinkFields on every call; the tests read the members back after receive, so these
    // members are what the rules update.
    LinkFields fields() { return LinkFields{packet, lastPairingTime, lastTuSequence, lastGreenMask}; }
    // Always hands over exactly StatePacket::Size bytes, from the unit at port 8080 unless told
    // otherwise.
    void receive(const StatePacket &p, quint32 from = Unit, quint16 port = 8080)
    {
        statelink::applyStateDatagram(host, fields(), from, port, p.data(), StatePacket::Size);
    }
    // Raw bytes of any length, for truncated and oversized datagrams; the port is fixed at 8080.
    void receive(const QByteArray &bytes, quint32 from = Unit)
    {
        statelink::applyStateDatagram(host, fields(), from, 8080, bytes.constData(), bytes.size());
    }
    statelink::HeartbeatStep beat() { return statelink::runHeartbeat(host, fields()); }
};

StatePacket unitDatagram(quint32 names = 0, quint32 sequence = 1)
{
    StatePacket p;
    std::memcpy(p.tag, "PVTC", 4);
    p.peerAddress = names;
    p.sequence = sequence;
    p.headsetVolume = 50;
    p.roomVolume = 7;
    p.recordVolume = 8;
    p.classSplit = 1;
    p.routingB[32][2] = 2; // the teacher hears his channel 1
    // Bits 0 and 31, which is 2147483649 in decimal, the number in "online 2147483649".
    p.onlineMask = 0x80000001u;
    p.callMask = 2;
    const quint8 version[4] = {1, 0, 10, 0};
    std::memcpy(p.firmwareVersion, version, 4);
    const quint8 mac[6] = {0x00, 0x1a, 0x2b, 0x0c, 0xd4, 0xff};
    std::memcpy(p.tuMacAddress, mac, 6);
    return p;
}

// The tail of the call log expected after a datagram that names this console: online marks, newly
// online stations, call marks.
const QStringList NamingRules{"online 2147483649", "add", "call 2"};

} // namespace

class TestLinkRules : public QObject
{
    Q_OBJECT
private slots:
    // Datagrams from our own addresses or from any port but 8080 are dropped before anything
    // happens: no watchdog call and no pairing.
    void dropsBeforeTheWatchdog_data()
    {
        QTest::addColumn<quint32>("from");
        QTest::addColumn<int>("port");
        QTest::newRow("own address") << Us << 8080;
        QTest::newRow("own loopback") << ip("127.0.0.1") << 8080;
        QTest::newRow("other port") << Unit << 8081;
        QTest::newRow("port 0") << Unit << 0;
    }

    void dropsBeforeTheWatchdog()
    {
        QFETCH(quint32, from);
        QFETCH(int, port);
        Console c;
        // The datagram names Us, so only the drop rule keeps it from pairing.
        c.receive(unitDatagram(Us), from, quint16(port));
        QCOMPARE(c.host.calls, QStringList());
        QCOMPARE(quint32(c.packet.peerAddress), 0u);
    }

    // These datagrams count as heard (the watchdog restarts) but change nothing: a nonzero
    // reserved word, or fromConsole 1 coming from the unit's address.
    void dropsAfterTheWatchdog_data()
    {
        QTest::addColumn<quint32>("reserved");
        QTest::addColumn<quint32>("fromConsole");
        QTest::newRow("reserved set") << 1u << 0u;
        QTest::newRow("reserved high bit") << 0x80000000u << 0u;
        QTest::newRow("another console") << 0u << 1u;
    }

    void dropsAfterTheWatchdog()
    {
        QFETCH(quint32, reserved);
        QFETCH(quint32, fromConsole);
        Console c;
        c.packet.peerAddress = Unit;
        StatePacket p = unitDatagram(Us);
        p.reserved = reserved;
        p.fromConsole = fromConsole;
        c.receive(p);
        QCOMPARE(c.host.calls, QStringList{"watchdog"});
        QCOMPARE(quint32(c.packet.peerAddress), Unit);
        QCOMPARE(c.lastPairingTime, 0);
    }

    // Another console's datagram with a nonzero takeoverRequest makes this console let go of the
    // unit; only the watchdog is logged.
    void anotherConsolesTakeoverRequestUnpairs()
    {
        Console c;
        c.packet.peerAddress = Unit;
        StatePacket p;
        p.fromConsole = 1;
        p.takeoverRequest = 7;
        c.receive(p, OtherConsole);
        QCOMPARE(quint32(c.packet.peerAddress), 0u);
        QCOMPARE(c.host.calls, QStringList{"watchdog"});
    }

    // Only fromConsole 1 marks a console here; 2 is read as a unit and pairs.
    void fromConsoleTwoIsAUnit()
    {
        Console c;
        StatePacket p = unitDatagram(0);
        p.fromConsole = 2;
        c.receive(p);
        QCOMPARE(quint32(c.packet.peerAddress), Unit);
    }

    // A free unit pairs and lends its volumes (and, in set-MAC mode, its MAC label), but
    // lastPairingTime stays 0 because the unit named nobody.
    void freeUnitPairsWithoutTheNamingRules()
    {
        Console c;
        c.host.setMac = true;
        c.receive(unitDatagram(0));
        QCOMPARE(c.host.calls, (QStringList{"watchdog", "pair 192.0.2.2", "mac 00:1a:2b:0c:d4:ff"}));
        QCOMPARE(quint32(c.packet.headsetVolume), 50u);
        QCOMPARE(quint32(c.packet.roomVolume), 7u);
        QCOMPARE(quint32(c.packet.recordVolume), 8u);
        // Only the volumes: split, routing and marks wait for a naming datagram.
        QCOMPARE(quint32(c.packet.classSplit), 0u);
        QCOMPARE(quint32(c.packet.onlineMask), 0u);
        QCOMPARE(c.lastPairingTime, 0);
    }

    void unitNamingUsPairsAndGoesOn()
    {
        Console c;
        // Set away from now so the update to exactly now is visible.
        c.lastPairingTime = c.host.now - 1234;
        c.receive(unitDatagram(Us, 9));
        // Order matters: watchdog, pairing, volumes, firmware, then the naming rules.
        QCOMPARE(c.host.calls, QStringList({"watchdog", "pair 192.0.2.2", "volumes 50 7 8", "firmware 1.0.10.0"})
                                   + NamingRules);
        QCOMPARE(c.lastPairingTime, c.host.now);
        QCOMPARE(c.lastTuSequence, 9u);
        QCOMPARE(quint32(c.packet.classSplit), 1u);
        QCOMPARE(quint32(c.packet.routingB[32][2]), 2u);
        QCOMPARE(quint32(c.packet.callMask), 2u);
        QCOMPARE(c.lastGreenMask, 0x80000001u);
        // Fields the unit has no say in stay the console's.
        QCOMPARE(QByteArray(c.packet.tag, 4), QByteArray("PVTC"));
        QCOMPARE(quint32(c.packet.fromConsole), 1u);
        QCOMPARE(quint32(c.packet.reserved), 0u);
        // The unit's firmware version is shown, not copied into the console's own packet.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(c.packet.firmwareVersion), 4), QByteArray(4, '\0'));
    }

    // The same sequence number as last time: nothing is adopted (headset stays 77, classSplit 0),
    // yet the online mask is still copied and the online and call marks are still shown. No pair
    // call appears because peerAddress is already the unit.
    void repeatedSequenceAdoptsNothing()
    {
        Console c;
        c.packet.peerAddress = Unit;
        c.lastTuSequence = 9;
        c.lastGreenMask = 0x80000001u;
        c.packet.headsetVolume = 77;
        c.receive(unitDatagram(Us, 9));
        QCOMPARE(c.host.calls, (QStringList{"watchdog", "online 2147483649", "call 2"}));
        QCOMPARE(quint32(c.packet.headsetVolume), 77u);
        QCOMPARE(quint32(c.packet.classSplit), 0u);
        QCOMPARE(quint32(c.packet.onlineMask), 0x80000001u);
    }

    // Every datagram of the unit tells whether it works for another console,
    // before anything it sets off (a pairing, the lesson's end, a download)
    // could send a copy; a datagram of another console tells nothing.
    void tellsWhetherTheUnitNamesAnotherConsole_data()
    {
        QTest::addColumn<bool>("paired");
        QTest::addColumn<quint32>("names");
        QTest::addColumn<quint32>("from");
        // The host is told before the pairing, the lesson's end or a download that the datagram
        // may set off.
        QTest::addColumn<int>("told"); // -1: nothing, else whether another console
        QTest::newRow("another console, paired") << true << OtherConsole << Unit << 1;
        QTest::newRow("another console, unpaired") << false << OtherConsole << Unit << 1;
        QTest::newRow("this console") << true << Us << Unit << 0;
        QTest::newRow("this console, unpaired") << false << Us << Unit << 0;
        QTest::newRow("no console") << true << 0u << Unit << 0;
        QTest::newRow("another console's datagram") << true << OtherConsole << OtherConsole << -1;
    }
    void tellsWhetherTheUnitNamesAnotherConsole()
    {
        QFETCH(bool, paired);
        QFETCH(quint32, names);
        QFETCH(quint32, from);
        QFETCH(int, told);
        Console c;
        // No lesson and the Connect page, so the datagram is free to set off pairing or a
        // download; told must still come first.
        c.host.lessonOn = false;
        c.host.page = StartScreenPage::Connect;
        if (paired)
            c.packet.peerAddress = Unit;
        StatePacket p = unitDatagram(names);
        if (from != Unit)
            p.fromConsole = 1;
        c.receive(p, from);
        if (told < 0) {
            QCOMPARE(c.host.namesAnother.size(), 0);
            return;
        }
        QCOMPARE(c.host.namesAnother.size(), 1);
        QCOMPARE(c.host.namesAnother.first().first, bool(told));
        // Right after the watchdog, before anything else.
        QCOMPARE(c.host.namesAnother.first().second, 1);
    }

    // The unit's datagram names OtherConsole; what happens depends on demo mode, whether a teacher
    // is logged in, the page shown and the console's own takeoverRequest.
    void unitPairedElsewhere_data()
    {
        QTest::addColumn<bool>("paired");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<int>("page");
        QTest::addColumn<quint32>("takeover");
        QTest::addColumn<QStringList>("calls");
        const int other = int(StartScreenPage::Other);
        const int teacher = int(StartScreenPage::Teacher);
        const int logoutOther = int(StartScreenPage::LogoutOtherTeacher);
        // The offer ends the lesson, as a pairing timeout does.
        QTest::newRow("offers to log the other teacher out") << false << false << true << other << 0u
                                                             << QStringList{"watchdog", "page 2", "logout"};
        QTest::newRow("also while paired") << true << false << true << other << 0u
                                           << QStringList{"watchdog", "page 2", "logout"};
        // With nobody logged in there is no lesson to end: the offer alone.
        QTest::newRow("nobody logged in") << false << false << false << teacher << 0u
                                          << QStringList{"watchdog", "page 2"};
        QTest::newRow("nobody logged in, paired") << true << false << false << teacher << 0u
                                                  << QStringList{"watchdog", "page 2"};
        QTest::newRow("not in demo mode") << false << true << true << other << 0u << QStringList{"watchdog"};
        // The logout page is already showing, so nothing is offered again.
        QTest::newRow("already offered") << false << false << false << logoutOther << 0u
                                         << QStringList{"watchdog"};
        // A takeoverRequest of exactly 1 makes the console pair instead of offering; the next row
        // shows 2 does not count.
        QTest::newRow("takeover asked: pairs") << false << false << true << other << 1u
                                               << QStringList{"watchdog", "pair 192.0.2.2"};
        QTest::newRow("takeover 2 is not asking") << false << false << true << other << 2u
                                                  << QStringList{"watchdog", "page 2", "logout"};
    }

    void unitPairedElsewhere()
    {
        QFETCH(bool, paired);
        QFETCH(bool, demo);
        QFETCH(bool, loggedIn);
        QFETCH(int, page);
        QFETCH(quint32, takeover);
        QFETCH(QStringList, calls);
        Console c;
        if (paired)
            c.packet.peerAddress = Unit;
        c.host.demo = demo;
        c.host.lessonOn = loggedIn;
        c.host.page = StartScreenPage(page);
        c.packet.takeoverRequest = takeover;
        c.receive(unitDatagram(OtherConsole));
        QCOMPARE(c.host.calls, calls);
        // Naming another console never sets the pairing time, in every row.
        QCOMPARE(c.lastPairingTime, 0);
    }

    // A free unit pairs once by the free-unit rule and once more by the takeover rule, so "pair"
    // appears twice.
    void freeUnitWithTakeoverPairsTwice()
    {
        Console c;
        c.packet.takeoverRequest = 1;
        c.receive(unitDatagram(0));
        QCOMPARE(c.host.calls, (QStringList{"watchdog", "pair 192.0.2.2", "pair 192.0.2.2"}));
    }

    // With the start screen visible, a datagram naming this console starts the database download
    // on the Connect and LogoutOtherTeacher pages only, and clears takeoverRequest to 0 when it
    // does.
    void waitingStartScreenStartsTheDownload_data()
    {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("download");
        QTest::newRow("search page") << true << int(StartScreenPage::Connect) << true;
        QTest::newRow("logout other teacher") << true << int(StartScreenPage::LogoutOtherTeacher) << true;
        QTest::newRow("teacher page") << true << int(StartScreenPage::Teacher) << false;
        QTest::newRow("hidden") << false << int(StartScreenPage::Connect) << false;
    }

    void waitingStartScreenStartsTheDownload()
    {
        QFETCH(bool, visible);
        QFETCH(int, page);
        QFETCH(bool, download);
        Console c;
        c.packet.peerAddress = Unit;
        c.packet.takeoverRequest = 1;
        // The start screen is visible only when no lesson is on.
        c.host.lessonOn = !visible;
        c.host.page = StartScreenPage(page);
        c.receive(unitDatagram(Us));
        QCOMPARE(c.host.calls.contains("download"), download);
        QCOMPARE(quint32(c.packet.takeoverRequest), download ? 0u : 1u);
        // Stations join the room plan only in a lesson.
        QCOMPARE(c.host.calls.contains("add"), !visible);
    }

    // During room setup no stations are added and lastGreenMask is not updated either.
    void roomSetupKeepsNewStationsOut()
    {
        Console c;
        c.packet.peerAddress = Unit;
        c.host.roomSetup = true;
        c.receive(unitDatagram(Us));
        QVERIFY(!c.host.calls.contains("add"));
        QCOMPARE(c.lastGreenMask, 0u);
    }

    // No unit sends less than the whole packet; a fragment is no state of the
    // unit's, whatever its first bytes say.
    void shortDatagramsAreDropped_data()
    {
        QTest::addColumn<int>("length");
        // One row for every length from 0 up to StatePacket::Size - 1.
        for (int length = 0; length < StatePacket::Size; ++length)
            QTest::addRow("%d bytes", length) << length;
    }

    void shortDatagramsAreDropped()
    {
        QFETCH(int, length);

        // A free unit's fragment at an unpaired console.
        Console unpaired;
        // A byte snapshot, so any change anywhere in the packet shows.
        const QByteArray unpairedBefore = unpaired.packet.toByteArray();
        unpaired.receive(unitDatagram(0).toByteArray().left(length));
        QCOMPARE(unpaired.host.calls, QStringList());
        QCOMPARE(unpaired.packet.toByteArray(), unpairedBefore);

        // A fragment that names the paired console with a new sequence number.
        Console paired;
        paired.packet.peerAddress = Unit;
        // Nonzero markers so a reset or an overwrite by the fragment would be visible.
        paired.packet.roomVolume = 6;
        paired.packet.routingA[5][1] = 0x40;
        paired.lastTuSequence = 8;
        paired.lastPairingTime = paired.host.now - 100;
        paired.lastGreenMask = 1;
        const QByteArray pairedBefore = paired.packet.toByteArray();
        // Sequence 9 is newer than lastTuSequence 8, so a whole datagram would be adopted; only
        // its length stops it.
        paired.receive(unitDatagram(Us, 9).toByteArray().left(length));
        QCOMPARE(paired.host.calls, QStringList());
        QCOMPARE(paired.packet.toByteArray(), pairedBefore);
        QCOMPARE(paired.lastTuSequence, 8u);
        QCOMPARE(paired.lastPairingTime, paired.host.now - 100);
        QCOMPARE(paired.lastGreenMask, 1u);
    }

    void wholeAndLongDatagramsAreRead_data()
    {
        QTest::addColumn<int>("length");
        // At least StatePacket::Size bytes is read as the packet, whatever follows.
        QTest::newRow("whole") << int(StatePacket::Size);
        QTest::newRow("one more") << int(StatePacket::Size) + 1;
        QTest::newRow("receive buffer") << statelink::ReceiveBufferSize;
        QTest::newRow("long") << 2000;
    }

    void wholeAndLongDatagramsAreRead()
    {
        QFETCH(int, length);
        Console c;
        QByteArray bytes = unitDatagram(Us, 9).toByteArray();
        // Padding with 0x7f after the packet; fromConsole still 1 afterwards shows the padding is
        // not taken into the console's fields.
        bytes.append(QByteArray(length - bytes.size(), '\x7f'));
        c.receive(bytes);
        QCOMPARE(c.host.calls, QStringList({"watchdog", "pair 192.0.2.2", "volumes 50 7 8", "firmware 1.0.10.0"})
                                   + NamingRules);
        QCOMPARE(quint32(c.packet.routingB[32][2]), 2u);
        QCOMPARE(quint32(c.packet.fromConsole), 1u);
    }

    // Unpaired beats broadcast; paired beats unicast while the unit named this console at most
    // 20000 ms ago, and time out at 20001. A timeout shows page 1 and logs out, except that the
    // logout page is left as it is and demo mode keeps the teacher logged in.
    void heartbeat_data()
    {
        QTest::addColumn<bool>("paired");
        QTest::addColumn<qint64>("sinceNamed");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("step");
        QTest::addColumn<QStringList>("calls");
        const int other = int(StartScreenPage::Other);
        const int logoutOther = int(StartScreenPage::LogoutOtherTeacher);
        using S = statelink::HeartbeatStep;
        QTest::newRow("unpaired broadcasts") << false << qint64(0) << false << other << int(S::Broadcast)
                                             << QStringList();
        QTest::newRow("named 20 s ago") << true << qint64(20000) << false << other << int(S::Unicast)
                                        << QStringList();
        QTest::newRow("named 20.001 s ago") << true << qint64(20001) << false << other << int(S::PairingTimeout)
                                            << QStringList{"page 1", "logout"};
        QTest::newRow("logout page stays") << true << qint64(30000) << false << logoutOther
                                           << int(S::PairingTimeout) << QStringList{"logout"};
        QTest::newRow("demo keeps the teacher") << true << qint64(30000) << true << other
                                                << int(S::PairingTimeout) << QStringList();
    }

    void heartbeat()
    {
        QFETCH(bool, paired);
        QFETCH(qint64, sinceNamed);
        QFETCH(bool, demo);
        QFETCH(int, page);
        QFETCH(int, step);
        QFETCH(QStringList, calls);
        Console c;
        if (paired)
            c.packet.peerAddress = Unit;
        // For the unpaired row this is now itself; it does not matter there because an unpaired
        // console broadcasts.
        c.lastPairingTime = c.host.now - sinceNamed;
        c.lastTuSequence = 5;
        c.host.demo = demo;
        c.host.page = StartScreenPage(page);
        QCOMPARE(int(c.beat()), step);
        QCOMPARE(c.host.calls, calls);
        const bool timedOut = step == int(statelink::HeartbeatStep::PairingTimeout);
        // A timeout clears peerAddress and resets lastTuSequence to 0, so the next datagram of the
        // unit is never taken as a repeat.
        QCOMPARE(quint32(c.packet.peerAddress), paired && !timedOut ? Unit : 0u);
        QCOMPARE(c.lastTuSequence, timedOut ? 0u : 5u);
    }

    // Worked case: after the free-unit pairing lastPairingTime is 0, so the age is 1000000 ms,
    // over 20000, and the next beat times out. The naming datagram then sets it to now, and the
    // beat after that unicasts.
    void firstPairingTimesOutAtTheNextBeat()
    {
        // lastPairingTime is still 0 after pairing with a free unit.
        Console c;
        c.receive(unitDatagram(0));
        QCOMPARE(int(c.beat()), int(statelink::HeartbeatStep::PairingTimeout));
        c.host.calls.clear();
        // The timeout cleared peerAddress, so this datagram pairs again.
        c.receive(unitDatagram(Us));
        QVERIFY(c.host.calls.contains("pair 192.0.2.2"));
        QCOMPARE(int(c.beat()), int(statelink::HeartbeatStep::Unicast));
    }

    // In set-MAC mode a pairing timeout first clears the MAC label to all zeros.
    void pairingTimeoutResetsTheMacLabelInSetMacMode()
    {
        Console c;
        c.host.setMac = true;
        c.packet.peerAddress = Unit;
        c.beat();
        QCOMPARE(c.host.calls.first(), QStringLiteral("mac 00:00:00:00:00:00"));
    }

    // firmwareIsOlder compares field by field as numbers, so 10 beats 9 and the first differing
    // field decides. An unreadable unit version counts as older; an unreadable carried version
    // does not, and neither do equal versions.
    void firmwareOrder_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("carried");
        QTest::addColumn<bool>("older");
        QTest::newRow("two-digit field is newer") << "1.0.10.0" << "1.0.9.0" << false;
        QTest::newRow("two-digit field carried") << "1.0.9.0" << "1.0.10.0" << true;
        QTest::newRow("equal") << "1.2.3.4" << "1.2.3.4" << false;
        QTest::newRow("first field decides") << "2.0.0.0" << "10.0.0.0" << true;
        QTest::newRow("last field") << "255.255.255.254" << "255.255.255.255" << true;
        QTest::newRow("unit unknown") << "0.0.0.0" << "0.0.0.1" << true;
        QTest::newRow("nothing carried") << "0.0.0.0" << "0.0.0.0" << false;
        QTest::newRow("unreadable unit") << "x" << "1.0.0.0" << true;
        QTest::newRow("unreadable carried") << "1.0.0.0" << "" << false;
    }

    void firmwareOrder()
    {
        QFETCH(QString, unit);
        QFETCH(QString, carried);
        QFETCH(bool, older);
        QCOMPARE(statelink::firmwareIsOlder(unit, carried), older);
    }

    void firmwareImageVersion_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QString>("version");
        QByteArray image(24, '\0');
        image[20] = char(0x80);
        image[21] = char(0x40);
        image[22] = char(0xC0);
        image[23] = char(0x20);
        QTest::newRow("bits reversed, byte 23 first") << image << "4.3.2.1";
        image[23] = char(0xFF);
        image[20] = char(0x01);
        QTest::newRow("extremes") << image + QByteArray(100, 'x') << "255.3.2.128";
        QTest::newRow("too short") << QByteArray(23, '\xff') << "0.0.0.0";
    }

    void firmwareImageVersion()
    {
        QFETCH(QByteArray, image);
        QFETCH(QString, version);
        QCOMPARE(statelink::firmwareImageVersion(image), version);
    }

    // --setmac counts only as the first argument after the program name, and only in lower case.
    void setMacArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("setMac");
        QTest::newRow("no arguments") << QStringList{"prog"} << false;
        QTest::newRow("first") << QStringList{"prog", "--setmac"} << true;
        QTest::newRow("first of two") << QStringList{"prog", "--setmac", "x"} << true;
        QTest::newRow("second") << QStringList{"prog", "x", "--setmac"} << false;
        QTest::newRow("case") << QStringList{"prog", "--SETMAC"} << false;
    }

    void setMacArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, setMac);
        QCOMPARE(statelink::isSetMacArguments(args), setMac);
    }

    void ourAddressesComeFromOneSnapshot()
    {
        // A private namespace: loopback only.
        const quint8 loopback[4] = {127, 0, 0, 1};
        const quint8 elsewhere[4] = {192, 0, 2, 9};
        // isOurAddress reads a snapshot taken here; the count proves that 1000 lookups take no new
        // snapshot.
        refreshOurAddresses();
        const quint64 snapshots = ourAddressSnapshotCount();
        QVERIFY(isOurAddress(loopback));
        QVERIFY(!isOurAddress(elsewhere));
        for (int i = 0; i < 1000; ++i)
            isOurAddress(ip("127.0.0.1"));
        QCOMPARE(ourAddressSnapshotCount(), snapshots);
        // Loopback cannot broadcast.
        QCOMPARE(ourBroadcastAddresses(), QList<QHostAddress>());
    }
};

// No widgets are needed: the rules only talk to FakeHost.
QTEST_GUILESS_MAIN(TestLinkRules)
#include "tst_linkrules.moc"
