// The factory MAC-address datagram: which typed addresses are sent, its ten
// bytes, and where the dialog sends them. Runs in a private network
// namespace whose only interface is the loopback.
#include "logindlgwindow.h"

#include "console/mainwindow.h"
#include "forms/login/loginsplashform.h"
#include "forms/login/setmacaddressform.h"
#include "forms/login/setmacdatagram.h"
#include "forms/login/startscreendialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

using namespace logindlg;

namespace {
// Where the unit listens, written out: a listener on the sender's own
// constant would follow a wrong port.
constexpr quint16 UnitMacPort = 8083;
} // namespace

// One MainWindow serves every slot; send() and the unpaired test set its statePacket.peerAddress,
// which decides where the form sends, and send() puts it back to 0 at its end.
class TestSetMac : public QObject
{
    Q_OBJECT

    MainWindow *w = nullptr;

    // Every row is built from this constant, so the rows keep testing the accepted block whatever
    // its value.
    static QString prefix() { return QLatin1String(SetMacDatagram::AddressPrefix); }

private slots:
    void initTestCase() { w = makeWindow(); }
    void cleanupTestCase() { delete w; }

    void datagram_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // The prefix's colons are dropped and its hex digits decoded, so an accepted row expects
        // the prefix bytes, then the two typed bytes, then the four ASCII bytes "PVTC".
        const QByteArray head = QByteArray::fromHex(prefix().remove(QLatin1Char(':')).toLatin1());
        QTest::newRow("lower case") << prefix() + ":0a:ff" << head + QByteArray::fromHex("0aff") + "PVTC";
        QTest::newRow("upper case") << prefix().toUpper() + ":0A:FF" << head + QByteArray::fromHex("0aff") + "PVTC";
        QTest::newRow("zeros") << prefix() + ":00:00" << head + QByteArray(2, '\0') + "PVTC";
        // Only the first two characters of the prefix are changed, so this rejection comes from
        // the first group alone.
        QTest::newRow("other first group") << "ff" + prefix().mid(2) + ":01:02" << QByteArray();
        QTest::newRow("eleven digits") << prefix() + ":01:0" << QByteArray();
        QTest::newRow("mask's blanks") << prefix() + ":01:__" << QByteArray();
        // This is the text the input mask shows when nothing has been typed.
        QTest::newRow("mask's empty text") << ":::::" << QByteArray();
        QTest::newRow("trailing junk") << prefix() + ":01:02:03" << QByteArray();
    }
    void datagram()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        const QByteArray got = SetMacDatagram::build(text);
        // Comparing hex strings makes a failure print readable bytes.
        QCOMPARE(got.toHex(), bytes.toHex());
        // Rejected rows expect an empty array, so the size is checked only on accepted ones.
        if (!bytes.isEmpty())
            QCOMPARE(got.size(), SetMacDatagram::Size);
    }

    void normalMode_hasNoDialog()
    {
        LoginSplashForm splash(w);
        createMacAddressDialog(&splash);
        QVERIFY(!splash.macAddressDialog);
        QVERIFY(!splash.findChild<SetMACAddressForm *>());
    }

    void send_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sent");
        QTest::newRow("accepted") << prefix().toUpper() + "12AB" << true;
        // The other-block row drops the prefix's colons itself; the accepted row's colons are
        // dropped at the typing step.
        QTest::newRow("other block") << "FF" + prefix().mid(2).remove(QLatin1Char(':')) + "12AB" << false;
        QTest::newRow("incomplete") << prefix() + "12A" << false;
    }
    void send()
    {
        QFETCH(QString, typed);
        QFETCH(bool, sent);
        QUdpSocket unit;
        // The socket is bound before anything is typed, so the datagram sent on Return is already
        // queued for it.
        QVERIFY(unit.bind(QHostAddress::LocalHost, UnitMacPort));
        // Pairing with the loopback sends the datagram straight to this socket.
        w->statePacket.peerAddress = QHostAddress(QHostAddress::LocalHost).toIPv4Address();

        SetMACAddressForm form;
        form.show();
        auto *edit = form.findChild<QLineEdit *>(QStringLiteral("MACAddressLineEdit"));
        QCOMPARE(edit->text(), QStringLiteral(":::::"));
        edit->setFocus();
        QTest::keyClicks(edit, QString(typed).remove(QLatin1Char(':')));
        // The field is read before Return because an accepted send empties it.
        const QString shown = edit->text();
        QTest::keyClick(edit, Qt::Key_Return);

        if (sent) {
            // The datagram may already be waiting after the key click, so the pending check comes
            // before the wait.
            QVERIFY(unit.hasPendingDatagrams() || unit.waitForReadyRead(2000));
            QByteArray got(int(unit.pendingDatagramSize()), '\0');
            unit.readDatagram(got.data(), got.size());
            // The expectation comes from build() on the shown text, so this checks that the form
            // sends exactly what it shows.
            QCOMPARE(got, SetMacDatagram::build(shown));
            QCOMPARE(edit->text(), QStringLiteral(":::::"));
            QCOMPARE(edit->cursorPosition(), 0);
        } else {
            // A 300 ms silence is taken as nothing sent, and a rejected entry stays in the field.
            QVERIFY(!unit.waitForReadyRead(300));
            QCOMPARE(edit->text(), shown);
        }
        w->statePacket.peerAddress = 0;
    }

    void unpaired_broadcastsOnlyOnBroadcastInterfaces()
    {
        // The namespace has the loopback only: nothing goes out, and the
        // field is emptied for the next unit.
        QUdpSocket unit;
        // Binding to every IPv4 address would also catch a broadcast, so the silence here means
        // nothing left at all.
        QVERIFY(unit.bind(QHostAddress::AnyIPv4, UnitMacPort));
        w->statePacket.peerAddress = 0;
        SetMACAddressForm form;
        form.show();
        auto *edit = form.findChild<QLineEdit *>(QStringLiteral("MACAddressLineEdit"));
        edit->setFocus();
        // The prefix digits plus "0102" complete all twelve digits.
        QTest::keyClicks(edit, prefix().remove(QLatin1Char(':')) + QStringLiteral("0102"));
        form.findChild<QPushButton *>(QStringLiteral("setMACAddressButton"))->click();
        QVERIFY(!unit.waitForReadyRead(300));
        QCOMPARE(edit->text(), QStringLiteral(":::::"));
    }

    void unitAddressLabel()
    {
        SetMACAddressForm form;
        form.showUnitAddress(QStringLiteral("02:54:4f:35:00:01"));
        QCOMPARE(form.findChild<QLabel *>(QStringLiteral("MACAddressLabel"))->text(),
                 QStringLiteral("02:54:4f:35:00:01"));
    }
};

QTEST_MAIN(TestSetMac)
#include "tst_setmac.moc"
