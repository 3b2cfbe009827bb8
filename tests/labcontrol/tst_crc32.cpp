/*
 * Checks the CRC-32 from labcontrol/crc32.h three ways: against fixed check values, against zlib's
 * crc32 on random buffers, and as a running value continued across split buffers, byte by byte,
 * and into zlib. Random rounds print their seed so that a failing run can be repeated.
 */
#include "labcontrol/crc32.h"

#include <QRandomGenerator>
#include <QtTest>

#include <zlib.h>

#include <vector>

namespace {

// Both functions are called crc32; pointers of the exact types keep the calls apart.
quint32 (*const ourCrc)(quint32, const void *, std::size_t) = &crc32;
uLong (*const zlibCrc)(uLong, const Bytef *, uInt) = &::crc32;

// Narrows the length to zlib's uInt, which holds every length these tests pass (at most 69999).
quint32 referenceCrc(quint32 crc, const unsigned char *data, std::size_t length)
{
    return quint32(zlibCrc(crc, data, uInt(length)));
}

} // namespace

class TestCrc32 : public QObject
{
    Q_OBJECT

private slots:
    void knownValues_data();
    void knownValues();
    void matchesZlibOnRandomBuffers();
    void continuesRunningValue();
};

// Each row starts from 0; "123456789" giving 0xCBF43926 is the usual CRC-32 check value, and the
// empty input leaves 0.
void TestCrc32::knownValues_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<quint32>("expected");

    QTest::newRow("empty") << QByteArray() << 0u;
    QTest::newRow("abc") << QByteArray("abc") << 0x352441C2u;
    QTest::newRow("check string") << QByteArray("123456789") << 0xCBF43926u;
    QTest::newRow("one zero byte") << QByteArray(1, '\0') << 0xD202EF8Du;
    QTest::newRow("32 bytes 0xff") << QByteArray(32, '\xff') << 0xFF6CAB0Bu;
}

void TestCrc32::knownValues()
{
    QFETCH(QByteArray, input);
    QFETCH(quint32, expected);
    QCOMPARE(ourCrc(0, input.constData(), std::size_t(input.size())), expected);
}

void TestCrc32::matchesZlibOnRandomBuffers()
{
    // A fresh seed on every run, logged so that the same buffers can be rebuilt after a failure.
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator rng(seed);

    // The 16 extra bytes leave room for an offset of up to 15 after the longest length of 69999.
    std::vector<unsigned char> pool(70000 + 16);
    for (auto &b : pool)
        b = static_cast<unsigned char>(rng.bounded(256));

    for (int round = 0; round < 2000; ++round) {
        // Lengths around every remainder of the 16-byte stride, and a few long
        // ones; odd start offsets so the word loads are unaligned.
        const std::size_t length = round < 200 ? std::size_t(round) : rng.bounded(round % 10 == 0 ? 70000 : 2000);
        const std::size_t offset = rng.bounded(16);
        // Every third round starts from 0, the others from a random running value, so a nonzero
        // start is checked too.
        const quint32 start = round % 3 == 0 ? 0u : rng.generate();
        const unsigned char *data = pool.data() + offset;
        const quint32 ours = ourCrc(start, data, length);
        const quint32 theirs = referenceCrc(start, data, length);
        if (ours != theirs)
            QFAIL(qPrintable(QStringLiteral("length %1 offset %2 start %3: %4 != %5")
                                 .arg(length).arg(offset).arg(start).arg(ours, 8, 16).arg(theirs, 8, 16)));
    }
}

void TestCrc32::continuesRunningValue()
{
    QRandomGenerator rng(12345);
    QByteArray data(5000, Qt::Uninitialized);
    for (char &c : data)
        c = char(rng.bounded(256));
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    const quint32 whole = ourCrc(0, bytes, std::size_t(data.size()));
    QCOMPARE(whole, referenceCrc(0, bytes, std::size_t(data.size())));

    // Split at 0 and at 5000, one side is empty; 15, 16 and 17 sit around the 16-byte stride.
    for (int split : {0, 1, 15, 16, 17, 512, 4999, 5000}) {
        const quint32 first = ourCrc(0, bytes, std::size_t(split));
        QCOMPARE(ourCrc(first, bytes + split, std::size_t(data.size() - split)), whole);
        // The running value is interchangeable with zlib's in both directions.
        QCOMPARE(referenceCrc(first, bytes + split, std::size_t(data.size() - split)), whole);
    }

    // Byte by byte.
    quint32 running = 0;
    for (int i = 0; i < data.size(); ++i)
        running = ourCrc(running, bytes + i, 1);
    QCOMPARE(running, whole);

    // A null buffer of length 0 leaves the value as it is.
    QCOMPARE(ourCrc(whole, nullptr, 0), whole);
}

QTEST_GUILESS_MAIN(TestCrc32)
#include "tst_crc32.moc"
