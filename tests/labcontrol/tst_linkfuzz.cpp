// Random datagrams at the console from the unit's host: lengths 0 to 2000,
// random bytes, from port 8080 and from others. The console keeps running,
// keeps its own packet's fixed fields, and does not grow. And the unit's own
// datagram cut to every length short of the whole: none of them counts.
#include "linktestsupport.h"
#include "testsupport.h"

#include "app/consoleresources.h"

#include <QApplication>
#include <QTest>

class TestLinkFuzz : public QObject
{
    Q_OBJECT

    ProbeWindow *w = nullptr;
    TuSim sim;

    void checkOwnPacket()
    {
        QCOMPARE(QByteArray(w->statePacket.tag, 4), QByteArray("PVTC"));
        QCOMPARE(quint32(w->statePacket.fromConsole), 1u);
        QCOMPARE(quint32(w->statePacket.reserved), 0u);
        QCOMPARE(int(w->statePacket.spare), 0);
    }

private slots:
    void initTestCase()
    {
        initConsoleResources();
        w = new ProbeWindow;
        QVERIFY(sim.start(2));
    }

    // The unit speaks again, to nobody in particular.
    void cleanup()
    {
        QVERIFY(sim.command("silent off"));
        QVERIFY(sim.command("peer free"));
        sim.forget();
    }

    void cleanupTestCase()
    {
        sim.stop();
        delete w;
    }

    // Every length from 0 to 861, from the unit's port 8080: first from a
    // free unit at an unpaired console, then naming the paired console with
    // a new sequence number each time.
    void cutDatagramsAreDropped()
    {
        // The unit falls silent before the link is reset: a whole datagram
        // of its own, read while the test waits for its answer, would pair
        // the console (on a loaded machine it did).
        QVERIFY(sim.command("silent on"));
        w->resetLink();
        QVERIFY(sim.command("volumes 60 9 11"));
        QVERIFY(sim.command("route A 32 0 0x5"));
        QVERIFY(sim.command("route B 3 2 0x3"));
        w->statePacket.headsetVolume = 30;
        w->statePacket.roomVolume = 4;
        w->statePacket.recordVolume = 5;
        const QByteArray unpaired = w->statePacket.toByteArray();
        QVERIFY(sim.command("cut 0 861 192.0.2.1", 60000));
        runEvents(500);
        QCOMPARE(w->calls, QStringList());
        QCOMPARE(w->statePacket.toByteArray(), unpaired);

        // Paired the ordinary way, with the unit's volumes and routing.
        QVERIFY(sim.command("peer 192.0.2.1"));
        QVERIFY(sim.command("silent off"));
        QVERIFY(waitUntil([&] { return quint32(w->statePacket.routingB[3][2]) == 3u; }, 5000));
        QVERIFY(sim.command("silent on"));
        runEvents(600);
        w->forgetCalls();
        const quint32 sequence = w->heardFromUnit().lastTuSequence;
        const qint64 named = w->heardFromUnit().lastPairingTime;
        const auto adopted = [&] {
            return w->statePacket.toByteArray().mid(offsetof(StatePacket, headsetVolume),
                                                    offsetof(StatePacket, callMask)
                                                        - offsetof(StatePacket, headsetVolume));
        };
        const QByteArray before = adopted();
        QCOMPARE(quint32(w->statePacket.headsetVolume), 60u);
        QCOMPARE(quint32(w->statePacket.routingA[32][0]), 5u);
        QVERIFY(sim.command("cut 0 861 192.0.2.1", 60000));
        runEvents(500);
        QCOMPARE(w->calls, QStringList());
        QCOMPARE(adopted(), before);
        QCOMPARE(w->heardFromUnit().lastTuSequence, sequence);
        QCOMPARE(w->heardFromUnit().lastPairingTime, named);
    }

    void randomDatagramsDoNoHarm()
    {
        // One round to let every allocation that stays settle.
        QVERIFY(sim.command("fuzz 3000 1 192.0.2.1", 60000));
        runEvents(300);
        checkOwnPacket();
        w->forgetCalls();
        sim.forget();
        const qint64 before = testsupport::residentKiB();
        QVERIFY(before > 0);
        for (quint32 seed = 2; seed < 12; ++seed) {
            QVERIFY(sim.command(QStringLiteral("fuzz 3000 %1 192.0.2.1").arg(seed), 60000));
            runEvents(100);
            checkOwnPacket();
            // The call log of the probe is the test's, not the console's.
            w->forgetCalls();
            sim.forget();
        }
        runEvents(300);
        const qint64 after = testsupport::residentKiB();
        qInfo("resident memory: %lld KiB before, %lld KiB after 30000 datagrams", before, after);
        if (testsupport::underAddressSanitizer)
            qInfo("resident memory bound not checked: the sanitizer's quarantine holds freed memory");
        else
            QVERIFY2(after - before < 1024, "resident memory grew by a MiB or more");

        // Still answering: a well-formed unit pairs it.
        w->resetLink();
        QVERIFY(sim.command("peer 192.0.2.1"));
        QVERIFY(waitUntil([&] { return quint32(w->statePacket.peerAddress) == 0xC0000202u && w->heardFromUnit().lastPairingTime > 0; },
                          5000));
        // And what it sends still has its fixed fields.
        QJsonObject rx = sim.waitFor([](const QJsonObject &o) { return o.value("event") == "rx"; }, 3000);
        QCOMPARE(rx.value("tag").toString(), QStringLiteral("50565443"));
        QCOMPARE(rx.value("fromConsole").toInt(), 1);
        QCOMPARE(rx.value("reserved").toInt(), 0);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestLinkFuzz t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_linkfuzz.moc"
