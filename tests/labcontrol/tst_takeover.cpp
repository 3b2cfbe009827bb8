// Two consoles and one unit on three bench hosts: console A (this process,
// host 1) owns the unit (host 2) until console B (host 3) asks for it.
#include "linktestsupport.h"
#include "testsupport.h"

#include "app/consoleresources.h"

#include <QApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const QString A = QStringLiteral("192.0.2.1");
const QString Unit = QStringLiteral("192.0.2.2");
const QString B = QStringLiteral("192.0.2.3");

QString peerOf(const MainWindow &w)
{
    return QHostAddress(quint32(w.statePacket.peerAddress)).toString();
}

// Console B: a window whose start screen waits on its search page, driven
// through standard input ("takeover", "status").
int runConsoleB(QApplication &app)
{
    ProbeWindow w;
    w.startScreenVisible = true;
    w.startScreenPage = StartScreenPage::Connect;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, int(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line == "takeover")
                w.statePacket.takeoverRequest = 1;
            const QJsonObject status{{"peer", peerOf(w)},
                                     {"takeover", int(quint32(w.statePacket.takeoverRequest))},
                                     {"named", w.heardFromUnit().lastPairingTime > 0}};
            std::printf("%s\n", QJsonDocument(status).toJson(QJsonDocument::Compact).constData());
            std::fflush(stdout);
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

// How long a state may take to come. Each wait ends as soon as its state is
// there; the limit is for a loaded machine or a sanitizer build, where
// starting console B alone can take several seconds.
constexpr int Settles = 30000;

} // namespace

class TestTakeover : public QObject
{
    Q_OBJECT

    ProbeWindow *a = nullptr;
    TuSim sim;
    QProcess consoleB;

    QJsonObject askB(const QByteArray &command)
    {
        consoleB.readAllStandardOutput();
        consoleB.write(command + '\n');
        if (!waitUntil([&] { return consoleB.canReadLine(); }, Settles))
            return QJsonObject();
        return QJsonDocument::fromJson(consoleB.readLine()).object();
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(testsupport::benchHostCount(), 3);
        initConsoleResources();
        a = new ProbeWindow;
        QVERIFY(sim.start(2));
    }

    void cleanupTestCase()
    {
        sim.stop();
        if (consoleB.state() != QProcess::NotRunning) {
            consoleB.closeWriteChannel();
            if (!consoleB.waitForFinished(3000))
                consoleB.kill();
            consoleB.waitForFinished(3000);
        }
        delete a;
    }

    void firstConsoleOwnsTheUnit()
    {
        QVERIFY(waitUntil([&] { return peerOf(*a) == Unit && a->heardFromUnit().lastPairingTime > 0; }, Settles));
        QCOMPARE(sim.status().value("paired").toString(), A);
    }

    void secondConsoleWithoutTakeoverChangesNothing()
    {
        consoleB.start(QStringLiteral("ip"),
                       testsupport::onBenchHost(3, QCoreApplication::applicationFilePath(), {"--console-b"}));
        QVERIFY(consoleB.waitForStarted(Settles));
        QVERIFY(waitUntil([&] { return consoleB.canReadLine(); }, 2 * Settles));
        QCOMPARE(consoleB.readLine().trimmed(), QByteArray("ready"));
        runEvents(1500);
        QCOMPARE(peerOf(*a), Unit);
        QCOMPARE(askB("status").value("peer").toString(), QStringLiteral("0.0.0.0"));
        QCOMPARE(sim.status().value("paired").toString(), A);
    }

    void takeoverMovesTheUnit()
    {
        a->forgetCalls();
        // The unit holds its datagrams while it changes hands: one of its
        // rounds still naming A, sent before it heard B and read by A after
        // B's request, would pair A again (A cannot tell it from a fresh
        // one), and A would keep the unit until its pairing timed out.
        QVERIFY(sim.command("silent on"));
        QCOMPARE(askB("takeover").value("takeover").toInt(), 1);
        // A lets go when it hears B's request; the unit pairs with B.
        QVERIFY(waitUntil([&] { return peerOf(*a) == QStringLiteral("0.0.0.0"); }, Settles));
        QVERIFY(!sim.waitFor([&](const QJsonObject &o) {
                        return o.value("event") == "paired" && o.value("console") == B;
                    },
                    Settles)
                     .isEmpty());
        QVERIFY(sim.command("silent off"));
        // B pairs on the unit's datagram naming it, and since its start screen
        // was waiting, clears its request.
        QJsonObject b;
        QVERIFY(waitUntil(
            [&] {
                b = askB("status");
                return b.value("peer") == Unit && b.value("named").toBool();
            },
            Settles));
        QCOMPARE(b.value("takeover").toInt(), 0);
        runEvents(1500);
        QCOMPARE(peerOf(*a), QStringLiteral("0.0.0.0"));
        QCOMPARE(sim.status().value("paired").toString(), B);
    }

    void unitOwnedElsewhereOffersTheLogout()
    {
        // A unit that also tells other consoles its state: A sees it names B.
        QVERIFY(sim.command("tellall on"));
        QVERIFY(waitUntil([&] { return a->calls.contains(QStringLiteral("page 2")); }, Settles));
        QCOMPARE(peerOf(*a), QStringLiteral("0.0.0.0"));
        QCOMPARE(a->count("page 2"), 1); // shown once, not on every datagram
        QVERIFY(sim.command("tellall off"));
    }

    void takeoverBack()
    {
        // The start screen's takeover button: the request, and back to
        // searching. The unit is quiet while it changes hands, as above: no
        // round naming B reaches B after it let go, and none naming B reaches
        // A while it asks (A would pair on it and send its request to the
        // unit alone, so B would never hear it).
        QVERIFY(sim.command("silent on"));
        const qint64 namedBefore = a->heardFromUnit().lastPairingTime;
        a->statePacket.takeoverRequest = 1;
        a->startScreenVisible = true;
        a->startScreenPage = StartScreenPage::Connect;
        QVERIFY(!sim.waitFor([&](const QJsonObject &o) {
                        return o.value("event") == "paired" && o.value("console") == A;
                    },
                    Settles)
                     .isEmpty());
        QVERIFY(waitUntil([&] { return askB("status").value("peer") == QStringLiteral("0.0.0.0"); }, Settles));
        QVERIFY(sim.command("silent off"));
        QVERIFY(waitUntil([&] { return peerOf(*a) == Unit && a->heardFromUnit().lastPairingTime > namedBefore; }, Settles));
        QCOMPARE(quint32(a->statePacket.takeoverRequest), 0u);
        QCOMPARE(sim.status().value("paired").toString(), A);
        runEvents(1500);
        QCOMPARE(askB("status").value("peer").toString(), QStringLiteral("0.0.0.0"));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    initConsoleResources();
    if (argc > 1 && std::strcmp(argv[1], "--console-b") == 0)
        return runConsoleB(app);
    TestTakeover t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_takeover.moc"
