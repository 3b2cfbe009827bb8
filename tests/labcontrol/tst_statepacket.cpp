// The datagram's layout is what the Teacher Unit reads: every field's offset
// and width is pinned here by writing through the field and finding the bytes.
#include "labcontrol/statepacket.h"

#include <QTest>

#include <functional>

namespace {

// Writes all-ones through one field and reports which bytes changed.
QPair<int, int> span(const std::function<void(StatePacket &)> &write)
{
    // A default packet serializes to all zeros (see freshPacketIsZero), so any non-zero byte must
    // come from the field written.
    StatePacket p;
    write(p);
    const QByteArray b = p.toByteArray();
    int first = -1, last = -1;
    for (int i = 0; i < b.size(); ++i)
        if (b[i] != 0) {
            if (first < 0)
                first = i;
            last = i;
        }
    // If no byte changed, first and last stay -1 and the result is {-1, 1}, which never matches a
    // real offset.
    return {first, last - first + 1};
}

using FieldWriter = std::function<void(StatePacket &)>;

} // namespace

// QFETCH and addColumn need the std::function type registered as a metatype.
Q_DECLARE_METATYPE(FieldWriter)

class TestStatePacket : public QObject
{
    Q_OBJECT
private slots:
    void freshPacketIsZero()
    {
        StatePacket p;
        // 862 bytes is the whole datagram, ending where tuMacAddress ends: 856 + 6.
        QCOMPARE(p.toByteArray(), QByteArray(862, '\0'));
    }

    void fieldOffsets_data()
    {
        using W = FieldWriter;
        QTest::addColumn<W>("write");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("width");
        const quint32 all = 0xFFFFFFFFu;
        QTest::newRow("tag") << W([](StatePacket &p) { memcpy(p.tag, "\xff\xff\xff\xff", 4); }) << 0 << 4;
        QTest::newRow("reserved") << W([=](StatePacket &p) { p.reserved = all; }) << 4 << 4;
        QTest::newRow("sequence") << W([=](StatePacket &p) { p.sequence = all; }) << 8 << 4;
        QTest::newRow("takeoverRequest") << W([=](StatePacket &p) { p.takeoverRequest = all; }) << 12 << 4;
        QTest::newRow("peerAddress") << W([=](StatePacket &p) { p.peerAddress = all; }) << 16 << 4;
        QTest::newRow("headsetVolume") << W([=](StatePacket &p) { p.headsetVolume = all; }) << 20 << 4;
        QTest::newRow("roomVolume") << W([=](StatePacket &p) { p.roomVolume = all; }) << 24 << 4;
        QTest::newRow("recordVolume") << W([=](StatePacket &p) { p.recordVolume = all; }) << 28 << 4;
        QTest::newRow("classSplit") << W([=](StatePacket &p) { p.classSplit = all; }) << 32 << 4;
        // 396 bytes is 33 rows of three 4-byte words, matching the 12-byte row stride used in
        // routingLayout.
        QTest::newRow("routingA") << W([=](StatePacket &p) {
            for (auto &row : p.routingA) for (auto &w : row) w = all; }) << 36 << 396;
        QTest::newRow("routingB") << W([=](StatePacket &p) {
            // routingB follows directly after routingA: 36 + 396 = 432, and 432 + 396 = 828 is
            // where callMask starts.
            for (auto &row : p.routingB) for (auto &w : row) w = all; }) << 432 << 396;
        QTest::newRow("callMask") << W([=](StatePacket &p) { p.callMask = all; }) << 828 << 4;
        QTest::newRow("onlineMask") << W([=](StatePacket &p) { p.onlineMask = all; }) << 832 << 4;
        QTest::newRow("firmwareVersion") << W([](StatePacket &p) { memset(p.firmwareVersion, 0xff, 4); }) << 836 << 4;
        // These four one-byte fields fill offsets 840 to 843, so fromConsole stays 4-byte aligned
        // at 844.
        QTest::newRow("teacherTalk") << W([](StatePacket &p) { p.teacherTalk = 0xff; }) << 840 << 1;
        QTest::newRow("microphoneGain") << W([](StatePacket &p) { p.microphoneGain = 0xff; }) << 841 << 1;
        QTest::newRow("soundSelect") << W([](StatePacket &p) { p.soundSelect = 0xff; }) << 842 << 1;
        QTest::newRow("spare") << W([](StatePacket &p) { p.spare = 0xff; }) << 843 << 1;
        QTest::newRow("fromConsole") << W([=](StatePacket &p) { p.fromConsole = all; }) << 844 << 4;
        QTest::newRow("micMask0") << W([=](StatePacket &p) { p.micMask0 = all; }) << 848 << 4;
        QTest::newRow("micMask1") << W([=](StatePacket &p) { p.micMask1 = all; }) << 852 << 4;
        QTest::newRow("tuMacAddress") << W([](StatePacket &p) { memset(p.tuMacAddress, 0xff, 6); }) << 856 << 6;
    }
    void fieldOffsets()
    {
        QFETCH(FieldWriter, write);
        QFETCH(int, offset);
        QFETCH(int, width);
        const auto s = span(write);
        QCOMPARE(s.first, offset);
        QCOMPARE(s.second, width);
    }

    void bigEndianOnTheWire()
    {
        StatePacket p;
        p.headsetVolume = 30;
        p.fromConsole = 1;
        const QByteArray b = p.toByteArray();
        // 30 is 0x1e and appears in the last byte, so the most significant byte goes first on the
        // wire, while reading the field below still gives 30.
        QCOMPARE(b.mid(20, 4), QByteArray::fromHex("0000001e"));
        QCOMPARE(b.mid(844, 4), QByteArray::fromHex("00000001"));
        QCOMPARE(quint32(p.headsetVolume), 30u);
    }

    void routingLayout()
    {
        // Station 32's channels are sources 62 and 63: word 1, bits 30 and 31.
        // The teacher's channel 1 is source 65: word 2, bit 1. Row r at 12*r.
        StatePacket p;
        p.routingA[31][1] = (1u << 30) | (1u << 31);
        p.routingB[32][2] = 1u << 1;
        const QByteArray b = p.toByteArray();
        // 36 + 12 * 31 + 4 = 412 holds row 31, word 1. Bits 30 and 31 set give c0000000 in
        // big-endian order.
        QCOMPARE(b.mid(36 + 12 * 31 + 4, 4), QByteArray::fromHex("c0000000"));
        // 432 + 12 * 32 + 8 = 824 holds row 32, word 2, where bit 1 reads as 00000002.
        QCOMPARE(b.mid(432 + 12 * 32 + 8, 4), QByteArray::fromHex("00000002"));
    }

    void soundAccessors()
    {
        StatePacket p;
        p.setLocked(true);
        // The index keeps only the low seven bits: 200 is 0xc8, and masking off 0x80 leaves 0x48 =
        // 72. The lock flag keeps 0x80, as the next check shows.
        p.setSoundIndex(200);
        QCOMPARE(p.soundIndex(), 72);
        QVERIFY(p.isLocked());
        QCOMPARE(int(p.soundSelect), 0x80 | 72);
        p.setSoundIndex(5);
        // Clearing the lock keeps the index, and setting it again also keeps it at 5, so each
        // accessor changes only its own bits.
        p.setLocked(false);
        QCOMPARE(p.soundIndex(), 5);
        QVERIFY(!p.isLocked());
        p.setLocked(true);
        QCOMPARE(p.soundIndex(), 5);
    }

    void assignNeedsExactLength()
    {
        StatePacket p;
        p.sequence = 7;
        QByteArray wire(862, '\x01');
        // Lengths one short and one long are both rejected, and the packet is left as it was, with
        // the sequence still 7.
        QVERIFY(!p.assign(wire.constData(), 861));
        QVERIFY(!p.assign(wire.constData(), 863));
        QCOMPARE(quint32(p.sequence), 7u);
        QVERIFY(p.assign(wire.constData(), 862));
        // With the exact length the bytes are copied in, and four 0x01 bytes read as 0x01010101
        // whichever byte order applies.
        QCOMPARE(quint32(p.sequence), 0x01010101u);
    }
};

// StatePacket needs no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestStatePacket)
#include "tst_statepacket.moc"
