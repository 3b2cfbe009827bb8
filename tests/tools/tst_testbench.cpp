// The two-host bench itself: a broadcast from host 1 reaches host 2, and
// nothing of host 1's own address space leaks outside 192.0.2.0/24.
#include "testsupport.h"

#include <QCoreApplication>
#include <QNetworkInterface>
#include <QProcess>
#include <QTest>
#include <QUdpSocket>

#include <cstdio>
#include <cstring>

namespace {

// Receiver mode, run on host 2: print the first datagram on port 8080.
int receiveOnce()
{
    // Bound on all IPv4 addresses so a datagram sent to the subnet broadcast address is received.
    // Exit code 3 means the bind failed and 4 means nothing arrived in time. Either way the
    // parent's exit-code check fails.
    QUdpSocket sock;
    if (!sock.bind(QHostAddress(QHostAddress::AnyIPv4), 8080))
        return 3;
    // The flush makes "ready" reach the parent at once, and the parent sends only after it reads
    // this. Without the flush the datagram could go out before the socket is bound.
    std::printf("ready\n");
    std::fflush(stdout);
    if (!sock.waitForReadyRead(10000))
        return 4;
    // The buffer is sized to exactly the pending datagram, so the printed text is the payload,
    // "hello" in the test.
    QByteArray data(int(sock.pendingDatagramSize()), 0);
    QHostAddress from;
    sock.readDatagram(data.data(), data.size(), &from);
    std::printf("%s from %s\n", data.constData(), qPrintable(from.toString()));
    return 0;
}

} // namespace

class TestBench : public QObject
{
    Q_OBJECT
private slots:
    void hostsHaveBenchAddresses()
    {
        QCOMPARE(testsupport::benchHostCount(), 2);
        QStringList mine;
        for (const QHostAddress &a : QNetworkInterface::allAddresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                mine << a.toString();
        QCOMPARE(mine, QStringList{QStringLiteral("192.0.2.1")});
    }

    // Restarts this same binary in receiver mode on host 2, with arguments to "ip" built by
    // testsupport::onBenchHost. Merged channels put the receiver's output and errors in one
    // stream.
    void broadcastReachesOtherHost()
    {
        QProcess receiver;
        receiver.setProcessChannelMode(QProcess::MergedChannels);
        receiver.start(QStringLiteral("ip"),
                       testsupport::onBenchHost(2, QCoreApplication::applicationFilePath(),
                                                {QStringLiteral("--receive-once")}));
        QVERIFY(receiver.waitForStarted());
        QVERIFY(receiver.waitForReadyRead(5000));
        const QByteArray hello = receiver.readAll();
        QVERIFY2(hello.contains("ready"), hello.constData());

        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress(QHostAddress::AnyIPv4), 0));
        QCOMPARE(sender.writeDatagram("hello", QHostAddress(QStringLiteral("192.0.2.255")), 8080), qint64(5));
        QVERIFY(receiver.waitForFinished(10000));
        QCOMPARE(receiver.exitCode(), 0);
        // The "ready" line was already taken by the earlier readAll, so only the receiver's result
        // line is left here.
        QCOMPARE(QString::fromLatin1(receiver.readAll()).trimmed(),
                 QStringLiteral("hello from 192.0.2.1"));
    }
};

int main(int argc, char **argv)
{
    // "--receive-once" as the first argument selects receiver mode, and the test suite never runs
    // in that process.
    if (argc > 1 && std::strcmp(argv[1], "--receive-once") == 0) {
        QCoreApplication app(argc, argv);
        return receiveOnce();
    }
    QCoreApplication app(argc, argv);
    TestBench t;
    // The full argv goes to qExec, so the usual QTest command-line options still apply.
    return QTest::qExec(&t, argc, argv);
}

#include "tst_testbench.moc"
