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
                                     {"named", w.lastPairingTime > 0}};
            std::printf("%s\n", QJsonDocument(status).toJson(QJsonDocument::Compact).constData());
            std::fflush(stdout);
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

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
        if (!waitUntil([&] { return consoleB.canReadLine(); }, 5000))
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
        QVERIFY(waitUntil([&] { return peerOf(*a) == Unit && a->lastPairingTime > 0; }, 8000));
        QCOMPARE(sim.status().value("paired").toString(), A);
    }

    void secondConsoleWithoutTakeoverChangesNothing()
    {
        consoleB.start(QStringLiteral("ip"),
                       testsupport::onBenchHost(3, QCoreApplication::applicationFilePath(), {"--console-b"}));
        QVERIFY(consoleB.waitForStarted(5000));
        QVERIFY(waitUntil([&] { return consoleB.canReadLine(); }, 5000));
        QCOMPARE(consoleB.readLine().trimmed(), QByteArray("ready"));
        runEvents(1500);
        QCOMPARE(peerOf(*a), Unit);
        QCOMPARE(askB("status").value("peer").toString(), QStringLiteral("0.0.0.0"));
        QCOMPARE(sim.status().value("paired").toString(), A);
    }

    void takeoverMovesTheUnit()
    {
        a->forgetCalls();
        QCOMPARE(askB("takeover").value("takeover").toInt(), 1);
        // A lets go when it hears B's request; the unit pairs with B.
        QVERIFY(waitUntil([&] { return peerOf(*a) == QStringLiteral("0.0.0.0"); }, 3000));
        QVERIFY(!sim.waitFor([&](const QJsonObject &o) {
                        return o.value("event") == "paired" && o.value("console") == B;
                    },
                    3000)
                     .isEmpty());
        // B pairs on the unit's datagram naming it, and since its start screen
        // was waiting, clears its request.
        QJsonObject b;
        QVERIFY(waitUntil(
            [&] {
                b = askB("status");
                return b.value("peer") == Unit && b.value("named").toBool();
            },
            5000));
        QCOMPARE(b.value("takeover").toInt(), 0);
        runEvents(1500);
        QCOMPARE(peerOf(*a), QStringLiteral("0.0.0.0"));
        QCOMPARE(sim.status().value("paired").toString(), B);
    }

    void unitOwnedElsewhereOffersTheLogout()
    {
        // A unit that also tells other consoles its state: A sees it names B.
        QVERIFY(sim.command("tellall on"));
        QVERIFY(waitUntil([&] { return a->calls.contains(QStringLiteral("page 2")); }, 3000));
        QCOMPARE(peerOf(*a), QStringLiteral("0.0.0.0"));
        QCOMPARE(a->count("page 2"), 1); // shown once, not on every datagram
        QVERIFY(sim.command("tellall off"));
    }

    void takeoverBack()
    {
        // The start screen's takeover button: the request, and back to searching.
        a->statePacket.takeoverRequest = 1;
        a->startScreenVisible = true;
        a->startScreenPage = StartScreenPage::Connect;
        QVERIFY(waitUntil([&] { return peerOf(*a) == Unit && a->lastPairingTime > 0; }, 5000));
        QVERIFY(waitUntil([&] { return askB("status").value("peer") == QStringLiteral("0.0.0.0"); }, 5000));
        QCOMPARE(quint32(a->statePacket.takeoverRequest), 0u);
        QCOMPARE(sim.status().value("paired").toString(), A);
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
