#include "labcontrol/crc32.h"
#include "labcontrol/transferframes.h"
#include "labcontrol/transfersession.h"

#include <QtEndian>
#include <QtTest>

namespace {

const QHostAddress unit(QStringLiteral("192.0.2.2"));
const QHostAddress otherHost(QStringLiteral("192.0.2.9"));

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

QByteArray pattern(int size, int seed = 1)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (char &c : bytes) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    return bytes;
}

QByteArray be32(quint32 v)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(v, bytes.data());
    return bytes;
}

// What the unit sends for a read request: its transfer in whole blocks from 1,
// then one DATA of another length carrying `tail`.
QList<QByteArray> unitStream(const QByteArray &transfer, const QByteArray &tail = QByteArray())
{
    QList<QByteArray> frames;
    quint16 block = 0;
    int offset = 0;
    for (; offset + transferBlockSize <= transfer.size(); offset += transferBlockSize)
        frames << dataFrame(++block, transfer.mid(offset, transferBlockSize));
    Q_ASSERT(offset == transfer.size());
    frames << dataFrame(++block, tail);
    return frames;
}

QByteArray padded(QByteArray bytes, char fill = '\0')
{
    const int rest = bytes.size() % transferBlockSize;
    if (rest)
        bytes.append(QByteArray(transferBlockSize - rest, fill));
    return bytes;
}

// The unit's copy sent without padding: whole blocks, the rest in the final
// shorter DATA (not acknowledged), CRC field set as given, the last `cut`
// bytes left out while the length field still counts them; a length field
// other than 0 replaces the true one.
QList<QByteArray> unpaddedStream(const QByteArray &file, quint32 crcField, int cut = 0, quint32 lengthField = 0)
{
    QByteArray transfer = wrapDatabaseFile(file);
    qToBigEndian(crcField, transfer.data());
    if (lengthField)
        qToBigEndian(lengthField, transfer.data() + 4);
    transfer.chop(cut);
    const int whole = transfer.size() / transferBlockSize * transferBlockSize;
    return unitStream(transfer.left(whole), transfer.mid(whole));
}

struct Packet
{
    QHostAddress from;
    quint16 port;
    QByteArray bytes;
};
using Packets = QVector<Packet>;

Packets fromUnit(const QList<QByteArray> &frames)
{
    Packets packets;
    for (const QByteArray &f : frames)
        packets.append({unit, transferPort, f});
    return packets;
}

} // namespace

Q_DECLARE_METATYPE(Packets)
Q_DECLARE_METATYPE(QHostAddress)
Q_DECLARE_METATYPE(HeaderCheck)
Q_DECLARE_METATYPE(TransferSession::Step::Result)

class TestTransfer : public QObject
{
    Q_OBJECT

private slots:
    void framesAreByteExact_data();
    void framesAreByteExact();
    void parsesReceivedDatagrams();
    void acceptsOnlyTheUnitsPort69_data();
    void acceptsOnlyTheUnitsPort69();

    void headerOfA1000ByteDatabase();
    void unwrapsReceivedCopies_data();
    void unwrapsReceivedCopies();

    void downloads_data();
    void downloads();
    void downloadTooLargeIsRefused_data();
    void downloadTooLargeIsRefused();
    void retriedRequestLeavesAMovingDownload_data();
    void retriedRequestLeavesAMovingDownload();
    void downloadEndsPastTheWrap_data();
    void downloadEndsPastTheWrap();

    void uploadsInLockStep_data();
    void uploadsInLockStep();
    void repeatedAckNeitherSkipsNorResends();
    void oneTransferAtATime();
    void databaseUploadMovesOnlyByItsAcks();
    void blockNumbersWrapBothWays();
};

void TestTransfer::framesAreByteExact_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("read request") << readRequestFrame() << hex("000100");
    QTest::newRow("write request database") << writeRequestFrame(remoteDatabaseName()) << hex("00026200");
    QTest::newRow("write request firmware") << writeRequestFrame(remoteFirmwareName()) << hex("00026600");
    QTest::newRow("write request, name beyond latin-1") << writeRequestFrame(QStringLiteral("\u0162x")) << hex("00026200");
    QTest::newRow("write request, no name") << writeRequestFrame(QString()) << hex("00020000");
    QTest::newRow("ack 0") << ackFrame(0) << hex("00040000");
    QTest::newRow("ack 0x1234") << ackFrame(0x1234) << hex("00041234");
    QTest::newRow("ack 65535") << ackFrame(0xFFFF) << hex("0004ffff");
    QTest::newRow("data 1 abc") << dataFrame(1, QByteArray("abc")) << hex("00030001616263");
    QTest::newRow("empty data 3") << dataFrame(3, QByteArray()) << hex("00030003");
    QTest::newRow("data 258 full") << dataFrame(258, QByteArray(512, 'x'))
                                   << hex("00030102") + QByteArray(512, 'x');
    QTest::newRow("data payload cut at 512") << dataFrame(2, QByteArray(600, 'y'))
                                             << hex("00030002") + QByteArray(512, 'y');
}

void TestTransfer::framesAreByteExact()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    QCOMPARE(frame.toHex(), expected.toHex());
}

void TestTransfer::parsesReceivedDatagrams()
{
    // Missing bytes read as zero, like the console's zero-filled buffer.
    TransferFrame f = parseTransferFrame(hex("0004"));
    QVERIFY(f.is(TransferOpcode::Ack));
    QCOMPARE(f.block, quint16(0));
    QCOMPARE(f.size, 2);

    f = parseTransferFrame(hex("000403"));
    QCOMPARE(f.block, quint16(0x0300));

    f = parseTransferFrame(writeRequestFrame(remoteFirmwareName()));
    QVERIFY(f.is(TransferOpcode::WriteRequest));
    QCOMPARE(f.remoteInitial, 'f');

    f = parseTransferFrame(dataFrame(7, pattern(512)));
    QVERIFY(f.isFullData());
    QCOMPARE(f.block, quint16(7));
    QCOMPARE(f.payload, pattern(512));

    // Only exactly 516 bytes make a block: 515 or 517 end a download.
    QVERIFY(!parseTransferFrame(dataFrame(7, pattern(511))).isFullData());
    QVERIFY(!parseTransferFrame(dataFrame(7, pattern(512)) + 'z').isFullData());
    QVERIFY(!parseTransferFrame(hex("0003")).isFullData());
    QVERIFY(parseTransferFrame(hex("0003")).payload.isEmpty());

    // The receive buffer holds 1600 bytes.
    f = parseTransferFrame(hex("00030001") + QByteArray(3000, 'q'));
    QCOMPARE(f.size, maxTransferDatagramSize);
    QCOMPARE(f.payload.size(), maxTransferDatagramSize - 4);
    QVERIFY(!f.isFullData());

    QCOMPARE(parseTransferFrame(QByteArray()).opcode, quint16(0));
}

void TestTransfer::acceptsOnlyTheUnitsPort69_data()
{
    QTest::addColumn<QHostAddress>("paired");
    QTest::addColumn<QHostAddress>("sender");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("the unit, port 69") << unit << unit << 69 << true;
    QTest::newRow("the unit, v4-mapped") << unit << QHostAddress(QStringLiteral("::ffff:192.0.2.2")) << 69 << true;
    QTest::newRow("the unit, port 8080") << unit << unit << 8080 << false;
    QTest::newRow("the unit, port 1069") << unit << unit << 1069 << false;
    QTest::newRow("another host, port 69") << unit << otherHost << 69 << false;
    QTest::newRow("unpaired (0.0.0.0)") << QHostAddress(QHostAddress::AnyIPv4) << QHostAddress(QHostAddress::AnyIPv4)
                                        << 69 << false;
    QTest::newRow("unpaired (null)") << QHostAddress() << unit << 69 << false;
}

void TestTransfer::acceptsOnlyTheUnitsPort69()
{
    QFETCH(QHostAddress, paired);
    QFETCH(QHostAddress, sender);
    QFETCH(int, port);
    QFETCH(bool, accepted);
    QCOMPARE(isFromUnitTransferPort(paired, sender, quint16(port)), accepted);
}

void TestTransfer::headerOfA1000ByteDatabase()
{
    const QByteArray file = pattern(1000);
    const QByteArray wrapped = wrapDatabaseFile(file);
    QCOMPARE(wrapped.size(), 1008);
    QCOMPARE(wrapped.mid(4, 4).toHex(), QByteArray("000003f0"));
    QCOMPARE(wrapped.mid(8), file);

    // CRC over the header with its CRC field zero, then the file; big-endian.
    const QByteArray zeroed = QByteArray(4, '\0') + be32(1008) + file;
    const quint32 crc = crc32(0, zeroed.constData(), std::size_t(zeroed.size()));
    QCOMPARE(wrapped.left(4).toHex(), be32(crc).toHex());

    const TransferHeader header = readTransferHeader(wrapped);
    QCOMPARE(header.crc, crc);
    QCOMPARE(header.length, 1008u);

    QByteArray rewritten(8, '\0');
    writeTransferHeader(rewritten, header);
    QCOMPARE(rewritten, wrapped.left(8));
}

void TestTransfer::unwrapsReceivedCopies_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<HeaderCheck>("check");
    QTest::addColumn<QByteArray>("content");
    // What of a refused copy is there to keep: every byte its length field
    // counts when only the CRC is wrong, the bytes that arrived of one cut
    // short.
    QTest::addColumn<QByteArray>("refused");

    const QByteArray file = pattern(1000);
    const QByteArray wrapped = wrapDatabaseFile(file);

    QTest::newRow("exact") << wrapped << HeaderCheck::CrcMatches << file << QByteArray();
    QTest::newRow("padded with zeros to whole blocks")
        << padded(wrapped) << HeaderCheck::CrcMatches << file << QByteArray();
    QTest::newRow("padded with other bytes")
        << padded(wrapped, '\x5a') << HeaderCheck::CrcMatches << file << QByteArray();
    QTest::newRow("empty file") << wrapDatabaseFile(QByteArray()) << HeaderCheck::CrcMatches << QByteArray() << QByteArray();

    QByteArray flipped = wrapped;
    flipped[500] = char(flipped[500] ^ 0x01);
    QTest::newRow("a flipped bit in the file") << flipped << HeaderCheck::CrcMismatch << QByteArray() << flipped.mid(8, 1000);

    QByteArray badCrc = wrapped;
    badCrc[3] = char(badCrc[3] ^ 0x80);
    QTest::newRow("corrupted crc field") << badCrc << HeaderCheck::CrcMismatch << QByteArray() << file;
    QTest::newRow("corrupted crc field, padded: the padding falls away")
        << padded(badCrc) << HeaderCheck::CrcMismatch << QByteArray() << file;

    QByteArray shorterLength = wrapped;
    qToBigEndian<quint32>(1007, shorterLength.data() + 4);
    QTest::newRow("length field one short") << shorterLength << HeaderCheck::CrcMismatch << QByteArray() << file.left(999);

    QTest::newRow("seven bytes") << wrapped.left(7) << HeaderCheck::TooShort << QByteArray() << QByteArray();
    QTest::newRow("nothing") << QByteArray() << HeaderCheck::TooShort << QByteArray() << QByteArray();
    // An all-zero header passes the CRC over zero bytes; it must not replace
    // the database with an empty file.
    QTest::newRow("all zeros") << QByteArray(512, '\0') << HeaderCheck::LengthTooSmall << QByteArray() << QByteArray();

    // The sentinel spares the CRC check once every byte arrived ...
    QByteArray sentinel = wrapped;
    qToBigEndian(crcSentinel, sentinel.data());
    QTest::newRow("sentinel, every byte") << sentinel << HeaderCheck::SentinelAccepted << file << QByteArray();
    QTest::newRow("sentinel, padded") << padded(sentinel) << HeaderCheck::SentinelAccepted << file << QByteArray();
    {
        QByteArray sentinelFlippedWhole = sentinel;
        sentinelFlippedWhole[500] = char(sentinelFlippedWhole[500] ^ 0x01);
        QByteArray fileFlipped = file;
        fileFlipped[492] = char(fileFlipped[492] ^ 0x01);
        QTest::newRow("sentinel, every byte, a flipped bit: no CRC check")
            << sentinelFlippedWhole << HeaderCheck::SentinelAccepted << fileFlipped << QByteArray();
    }

    // ... and takes what arrived when fewer bytes than the length field
    // counts did: whether they make a database is for the copy's checks.
    QTest::newRow("sentinel, 8 bytes short")
        << sentinel.left(sentinel.size() - 8) << HeaderCheck::SentinelShort << file.left(file.size() - 8) << QByteArray();
    QTest::newRow("sentinel, header only") << sentinel.left(8) << HeaderCheck::SentinelShort << QByteArray() << QByteArray();
    QByteArray sentinelFlipped = sentinel.left(600);
    sentinelFlipped[300] = char(sentinelFlipped[300] ^ 0x01);
    QByteArray arrivedFlipped = file.left(592);
    arrivedFlipped[292] = char(arrivedFlipped[292] ^ 0x01);
    QTest::newRow("sentinel, fewer bytes, a flipped bit: no CRC check")
        << sentinelFlipped << HeaderCheck::SentinelShort << arrivedFlipped << QByteArray();
    {
        // Every byte of the file, the length field counting more.
        QByteArray claimed = sentinel;
        qToBigEndian<quint32>(quint32(claimed.size() + 512), claimed.data() + 4);
        QTest::newRow("sentinel, the whole file, the length field counting more")
            << claimed << HeaderCheck::SentinelShort << file << QByteArray();
    }
    QTest::newRow("fewer bytes without sentinel")
        << wrapped.left(512) << HeaderCheck::CutShort << QByteArray() << file.left(504);

    // The CRC of what arrived is right, but the length says more is missing.
    QByteArray matchingButShort = wrapped.left(512);
    qToBigEndian<quint32>(0, matchingButShort.data());
    qToBigEndian(crc32(0, matchingButShort.constData(), 512), matchingButShort.data());
    QTest::newRow("fewer bytes, crc matching what arrived")
        << matchingButShort << HeaderCheck::CutShort << QByteArray() << matchingButShort.mid(8);
}

void TestTransfer::unwrapsReceivedCopies()
{
    QFETCH(QByteArray, received);
    QFETCH(HeaderCheck, check);
    QFETCH(QByteArray, content);

    const UnwrappedFile result = unwrapDatabaseFile(received);
    QCOMPARE(describeHeaderCheck(result.check), describeHeaderCheck(check));
    QCOMPARE(result.ok(), isAccepted(check));
    QCOMPARE(result.content.size(), content.size());
    QCOMPARE(result.content, content);
    QFETCH(QByteArray, refused);
    QCOMPARE(result.refusedContent, refused);
}

void TestTransfer::downloads_data()
{
    QTest::addColumn<Packets>("packets");
    QTest::addColumn<QList<int>>("acks"); // block numbers acknowledged, in order
    QTest::addColumn<TransferSession::Step::Result>("outcome");
    QTest::addColumn<HeaderCheck>("check");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("refused"); // what of a refused copy there is to keep

    using R = TransferSession::Step::Result;
    const QByteArray db1016 = pattern(1016, 2);
    const QByteArray db1000 = pattern(1000, 3);
    const QByteArray db2000 = pattern(2000, 4);

    QTest::newRow("two full blocks and an empty one")
        << fromUnit(unitStream(wrapDatabaseFile(db1016))) << QList<int>{1, 2}
        << R::DownloadAccepted << HeaderCheck::CrcMatches << db1016 << QByteArray();

    QTest::newRow("padded to whole blocks")
        << fromUnit(unitStream(padded(wrapDatabaseFile(db1000)))) << QList<int>{1, 2}
        << R::DownloadAccepted << HeaderCheck::CrcMatches << db1000 << QByteArray();

    // Without padding the file's tail comes in the final shorter DATA, which
    // is kept but not acknowledged.
    QTest::newRow("unpadded with sentinel")
        << fromUnit(unpaddedStream(db2000, crcSentinel)) << QList<int>{1, 2, 3}
        << R::DownloadAccepted << HeaderCheck::SentinelAccepted << db2000 << QByteArray();

    const quint32 crc2000 = readTransferHeader(wrapDatabaseFile(db2000)).crc;
    QTest::newRow("unpadded with its CRC")
        << fromUnit(unpaddedStream(db2000, crc2000)) << QList<int>{1, 2, 3}
        << R::DownloadAccepted << HeaderCheck::CrcMatches << db2000 << QByteArray();

    {
        QByteArray sentinel = padded(wrapDatabaseFile(db1000));
        qToBigEndian(crcSentinel, sentinel.data());
        QTest::newRow("padded with sentinel")
            << fromUnit(unitStream(sentinel)) << QList<int>{1, 2}
            << R::DownloadAccepted << HeaderCheck::SentinelAccepted << db1000 << QByteArray();
    }

    // Short of the length field under the sentinel: what arrived, with the
    // final DATA's bytes, is the copy.
    QTest::newRow("sentinel, cut short")
        << fromUnit(unpaddedStream(db2000, crcSentinel, 8)) << QList<int>{1, 2, 3}
        << R::DownloadAccepted << HeaderCheck::SentinelShort << db2000.left(2000 - 8) << QByteArray();
    QTest::newRow("sentinel, every byte, the length field counting more")
        << fromUnit(unpaddedStream(db2000, crcSentinel, 0, 4096)) << QList<int>{1, 2, 3}
        << R::DownloadAccepted << HeaderCheck::SentinelShort << db2000 << QByteArray();
    {
        QByteArray sentinel = padded(wrapDatabaseFile(db1016));
        qToBigEndian(crcSentinel, sentinel.data());
        qToBigEndian<quint32>(4096, sentinel.data() + 4);
        QTest::newRow("sentinel, whole blocks and an empty DATA, the length field counting more")
            << fromUnit(unitStream(sentinel)) << QList<int>{1, 2}
            << R::DownloadAccepted << HeaderCheck::SentinelShort << db1016 << QByteArray();
    }
    // Without it: over, and never to be placed.
    QTest::newRow("CRC, cut short")
        << fromUnit(unpaddedStream(db2000, crc2000, 100)) << QList<int>{1, 2, 3}
        << R::DownloadCutShort << HeaderCheck::CutShort << QByteArray() << db2000.left(1900);

    {
        // A final DATA of another number carries no tail of this copy, nor
        // says that the copy is short: the next request starts over.
        QList<QByteArray> frames = unpaddedStream(db2000, crcSentinel);
        const QByteArray tail = parseTransferFrame(frames.last()).payload;
        frames.last() = dataFrame(9, tail);
        QTest::newRow("final DATA of another number")
            << fromUnit(frames) << QList<int>{1, 2, 3}
            << R::DownloadRejected << HeaderCheck::CutShort << QByteArray() << db2000.left(1528);
    }

    {
        // A final DATA longer than a block is no block of the copy, whatever
        // its number: its bytes are not taken, and the copy did not end there
        // (under the sentinel it would be taken without them).
        QList<QByteArray> sentinel = unpaddedStream(db2000, crcSentinel);
        QList<QByteArray> crc = unpaddedStream(db2000, crc2000);
        for (QList<QByteArray> *frames : {&sentinel, &crc})
            frames->last().append(pattern(100, 5));
        QTest::newRow("final DATA longer than a block, sentinel")
            << fromUnit(sentinel) << QList<int>{1, 2, 3}
            << R::DownloadRejected << HeaderCheck::CutShort << QByteArray() << db2000.left(1528);
        QTest::newRow("final DATA longer than a block, CRC")
            << fromUnit(crc) << QList<int>{1, 2, 3}
            << R::DownloadRejected << HeaderCheck::CutShort << QByteArray() << db2000.left(1528);
    }

    {
        QByteArray wrapped = padded(wrapDatabaseFile(db1000));
        wrapped[0] = char(wrapped[0] ^ 0x10);
        QTest::newRow("corrupted crc")
            << fromUnit(unitStream(wrapped)) << QList<int>{1, 2}
            << R::DownloadRejected << HeaderCheck::CrcMismatch << QByteArray()
            << wrapped.mid(8, 1000);
    }

    QTest::newRow("only the end: nothing arrived")
        << fromUnit({dataFrame(1, QByteArray())}) << QList<int>{}
        << R::DownloadRejected << HeaderCheck::TooShort << QByteArray() << QByteArray();

    {
        Packets packets = fromUnit(unitStream(padded(wrapDatabaseFile(db1000))));
        packets.insert(1, {otherHost, transferPort, dataFrame(2, pattern(512, 9))});
        packets.insert(1, {otherHost, transferPort, dataFrame(2, QByteArray())});
        QTest::newRow("DATA from another host")
            << packets << QList<int>{1, 2} << R::DownloadAccepted << HeaderCheck::CrcMatches << db1000 << QByteArray();
    }

    {
        Packets packets = fromUnit(unitStream(padded(wrapDatabaseFile(db1000))));
        packets.insert(1, {unit, 1069, dataFrame(2, pattern(512, 9))});
        packets.insert(1, {unit, 8080, dataFrame(2, QByteArray())});
        QTest::newRow("DATA from the unit's other ports")
            << packets << QList<int>{1, 2} << R::DownloadAccepted << HeaderCheck::CrcMatches << db1000 << QByteArray();
    }

    {
        // The unit repeats block 1 (our ACK was lost): acknowledged again, not kept twice.
        QList<QByteArray> frames = unitStream(padded(wrapDatabaseFile(db1000)));
        frames.insert(1, frames.at(0));
        QTest::newRow("repeated block")
            << fromUnit(frames) << QList<int>{1, 1, 2} << R::DownloadAccepted << HeaderCheck::CrcMatches << db1000 << QByteArray();
    }

    {
        // Without a CRC check a kept repeat would go unnoticed.
        QList<QByteArray> frames = unpaddedStream(db2000, crcSentinel);
        frames.insert(2, frames.at(1));
        QTest::newRow("repeated block under the sentinel")
            << fromUnit(frames) << QList<int>{1, 2, 2, 3}
            << R::DownloadAccepted << HeaderCheck::SentinelAccepted << db2000 << QByteArray();
    }

    {
        QList<QByteArray> frames = unitStream(padded(wrapDatabaseFile(db1000)));
        frames.insert(1, dataFrame(5, pattern(512, 7)));
        frames.insert(0, dataFrame(0, pattern(512, 7)));
        QTest::newRow("blocks out of sequence")
            << fromUnit(frames) << QList<int>{1, 2} << R::DownloadAccepted << HeaderCheck::CrcMatches << db1000 << QByteArray();
    }

    {
        Packets packets = fromUnit(unitStream(padded(wrapDatabaseFile(db1000))));
        packets.insert(1, {unit, transferPort, ackFrame(1)});
        packets.insert(1, {unit, transferPort, hex("0005000148")});
        QTest::newRow("ACK and unknown opcode while downloading")
            << packets << QList<int>{1, 2} << R::DownloadAccepted << HeaderCheck::CrcMatches << db1000 << QByteArray();
    }
}

void TestTransfer::downloads()
{
    QFETCH(Packets, packets);
    QFETCH(QList<int>, acks);
    QFETCH(TransferSession::Step::Result, outcome);
    QFETCH(HeaderCheck, check);
    QFETCH(QByteArray, content);

    TransferSession session;
    QCOMPARE(session.startDownload().toHex(), QByteArray("000100"));
    QCOMPARE(session.current(), TransferKind::Download);

    QList<int> acked;
    TransferSession::Step last;
    for (const Packet &p : packets) {
        QVERIFY2(session.current() == TransferKind::Download, "datagram after the download ended");
        const TransferSession::Step step = session.handleDatagram(unit, p.from, p.port, p.bytes);
        if (!step.reply.isEmpty()) {
            const TransferFrame reply = parseTransferFrame(step.reply);
            QVERIFY(reply.is(TransferOpcode::Ack));
            QCOMPARE(step.reply.size(), 4);
            // An ACK repeats the block number of the DATA it answers.
            QCOMPARE(reply.block, parseTransferFrame(p.bytes).block);
            acked << reply.block;
        }
        if (step.result != TransferSession::Step::Result::Ignored)
            QCOMPARE(step.kind, TransferKind::Download);
        last = step;
    }
    QCOMPARE(acked, acks);
    QCOMPARE(last.result, outcome);
    QCOMPARE(describeHeaderCheck(last.file.check), describeHeaderCheck(check));
    QCOMPARE(last.file.content.size(), content.size());
    QCOMPARE(last.file.content, content);
    QFETCH(QByteArray, refused);
    QCOMPARE(last.file.refusedContent, refused);
    QCOMPARE(session.current(), TransferKind::None);

    // Once ended, a late DATA (the unit repeating its end) is not taken.
    QCOMPARE(session.handleDatagram(unit, unit, transferPort, dataFrame(1, pattern(512))).result,
             TransferSession::Step::Result::Ignored);
}

void TestTransfer::downloadTooLargeIsRefused_data()
{
    // The length field of the first block, and the whole blocks the unit
    // sends (block numbers wrapping past 65535) unless it is refused first.
    QTest::addColumn<quint32>("length");
    QTest::addColumn<int>("taken"); // blocks acknowledged before the refusal
    const int limit = DownloadAssembler::maxDownloadSize;
    const int limitBlocks = limit / transferBlockSize;
    QTest::newRow("its length field says one byte more than the limit: refused at once")
        << quint32(limit + 1) << 0;
    QTest::newRow("its length field says far more: refused at once") << quint32(0xFFFFFFFFu) << 0;
    // Its field within the limit, a copy may still grow past it.
    QTest::newRow("its length field says the limit, it grows past it: refused there")
        << quint32(limit) << limitBlocks;
    QTest::newRow("its length field says little, it grows without end: refused at the limit")
        << quint32(1024) << limitBlocks;
}

// A copy larger than any lab database is refused as such, once: asking again
// would bring the same copy.
void TestTransfer::downloadTooLargeIsRefused()
{
    QFETCH(quint32, length);
    QFETCH(int, taken);
    using R = TransferSession::Step::Result;
    TransferSession session;
    QVERIFY(!session.startDownload().isEmpty());

    QByteArray first = pattern(transferBlockSize);
    qToBigEndian(length, first.data() + 4);
    const QByteArray block = pattern(transferBlockSize, 2);
    TransferSession::Step step;
    int acked = 0;
    for (quint32 i = 1; session.current() == TransferKind::Download && i <= quint32(taken) + 2; ++i) {
        step = session.handleDatagram(unit, unit, transferPort, dataFrame(quint16(i), i == 1 ? first : block));
        if (step.result == R::Continued) {
            QCOMPARE(parseTransferFrame(step.reply).block, quint16(i));
            ++acked;
        }
    }
    QCOMPARE(step.result, R::DownloadTooLarge);
    QVERIFY(step.reply.isEmpty()); // the refused block is not acknowledged
    QCOMPARE(step.file.check, HeaderCheck::TooLarge);
    QCOMPARE(step.file.header.length, length);
    QVERIFY(step.file.content.isEmpty());
    QCOMPARE(acked, taken);
    QCOMPARE(session.current(), TransferKind::None);
}

void TestTransfer::retriedRequestLeavesAMovingDownload_data()
{
    // What happens between the first request and the end of the copy, in
    // order: 'b' the unit's next block arrives, 'r' it repeats its last one,
    // '-' the retry timer asks again and is refused (the download goes on),
    // '+' it asks again and the read request goes out (the unit starts over).
    QTest::addColumn<QString>("script");
    QTest::newRow("a new block before every retry: never asked again") << "b-bb-b-bbb-";
    QTest::newRow("nothing since the request: asked again") << "+b-";
    QTest::newRow("nothing since the last retry: asked again") << "bb-+bb-";
    QTest::newRow("only a repeated block since the last retry: stalled") << "bb-r+b-";
    QTest::newRow("stalled twice, moving in between") << "+b-+bbb-+";
}

void TestTransfer::retriedRequestLeavesAMovingDownload()
{
    QFETCH(QString, script);
    using R = TransferSession::Step::Result;
    const QByteArray file = pattern(4000, 21);
    const QList<QByteArray> frames = unitStream(padded(wrapDatabaseFile(file)));

    TransferSession session;
    QCOMPARE(session.startDownload().toHex(), QByteArray("000100"));
    int next = 0; // the unit's next frame
    for (const QChar c : script) {
        QVERIFY(next < frames.size() - 1);
        switch (c.toLatin1()) {
        case 'b':
            QCOMPARE(session.handleDatagram(unit, unit, transferPort, frames.at(next++)).result, R::Continued);
            break;
        case 'r':
            QCOMPARE(session.handleDatagram(unit, unit, transferPort, frames.at(next - 1)).result, R::Duplicate);
            break;
        case '-':
            QVERIFY2(session.startDownload().isEmpty(), qPrintable(QStringLiteral("asked again at %1").arg(next)));
            QCOMPARE(session.current(), TransferKind::Download);
            break;
        case '+':
            QCOMPARE(session.startDownload().toHex(), QByteArray("000100"));
            next = 0;
            break;
        default:
            QFAIL("unknown script step");
        }
    }

    // The rest of the copy, from where the unit stands: what arrived before a
    // request that went out is not kept.
    TransferSession::Step last;
    while (next < frames.size())
        last = session.handleDatagram(unit, unit, transferPort, frames.at(next++));
    QCOMPARE(last.result, R::DownloadAccepted);
    QVERIFY(last.file.content == file);
    QCOMPARE(session.current(), TransferKind::None);
    // Once over, the next retry asks again.
    QVERIFY(!session.startDownload().isEmpty());
}

void TestTransfer::downloadEndsPastTheWrap_data()
{
    // Full blocks before the final DATA; block numbers are 16 bits, so the
    // 65536th full block is numbered 0.
    QTest::addColumn<int>("fullBlocks");
    QTest::addColumn<int>("endNumber"); // the final DATA's block number
    QTest::addColumn<bool>("repeatLast"); // the unit repeats its last full block
    QTest::addColumn<TransferSession::Step::Result>("outcome");
    using R = TransferSession::Step::Result;
    QTest::newRow("tail numbered 0") << 65535 << 0 << false << R::DownloadAccepted;
    QTest::newRow("tail numbered 1, block 0 repeated") << 65536 << 1 << true << R::DownloadAccepted;
    QTest::newRow("tail numbered 2, past the last one") << 65537 << 2 << false << R::DownloadAccepted;
    QTest::newRow("tail of another number") << 65536 << 2 << false << R::DownloadRejected;
    QTest::newRow("tail numbered as the last full block") << 65536 << 0 << false << R::DownloadRejected;
}

void TestTransfer::downloadEndsPastTheWrap()
{
    QFETCH(int, fullBlocks);
    QFETCH(int, endNumber);
    QFETCH(bool, repeatLast);
    QFETCH(TransferSession::Step::Result, outcome);
    using R = TransferSession::Step::Result;

    // Sent unpadded under the sentinel: its last 100 bytes travel in the
    // final DATA, which is part of the copy only when it is the next block.
    const QByteArray file = pattern(fullBlocks * transferBlockSize - 8 + 100, fullBlocks);
    QByteArray transfer = wrapDatabaseFile(file);
    qToBigEndian(crcSentinel, transfer.data());

    TransferSession session;
    QVERIFY(!session.startDownload().isEmpty());
    quint16 block = 0;
    for (int i = 0; i < fullBlocks; ++i) {
        const TransferSession::Step step = session.handleDatagram(
            unit, unit, transferPort, dataFrame(++block, transfer.constData() + i * transferBlockSize, transferBlockSize));
        QCOMPARE(step.result, R::Continued);
    }
    QCOMPARE(block, quint16(fullBlocks));
    if (repeatLast) {
        const TransferSession::Step step = session.handleDatagram(
            unit, unit, transferPort,
            dataFrame(block, transfer.constData() + (fullBlocks - 1) * transferBlockSize, transferBlockSize));
        QCOMPARE(step.result, R::Duplicate);
        QCOMPARE(step.reply, ackFrame(block));
    }
    const TransferSession::Step end =
        session.handleDatagram(unit, unit, transferPort, dataFrame(quint16(endNumber), transfer.right(100)));
    QCOMPARE(end.result, outcome);
    QVERIFY(end.reply.isEmpty());
    if (outcome == R::DownloadAccepted)
        QVERIFY(end.file.content == file);
    QCOMPARE(session.current(), TransferKind::None);
}

void TestTransfer::uploadsInLockStep_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("withHeader");
    QTest::addColumn<QList<int>>("blockSizes");

    QTest::newRow("firmware 1536 bytes: three full blocks, no empty one")
        << 1536 << false << QList<int>{512, 512, 512};
    QTest::newRow("firmware 1537 bytes") << 1537 << false << QList<int>{512, 512, 512, 1};
    QTest::newRow("firmware of nothing: done at ACK 0") << 0 << false << QList<int>{};
    QTest::newRow("database 1000 bytes, 1008 with header") << 1000 << true << QList<int>{512, 496};
    QTest::newRow("database 1016 bytes, 1024 with header") << 1016 << true << QList<int>{512, 512};
}

void TestTransfer::uploadsInLockStep()
{
    QFETCH(int, size);
    QFETCH(bool, withHeader);
    QFETCH(QList<int>, blockSizes);

    const QByteArray file = pattern(size, 5);
    const QByteArray bytes = withHeader ? wrapDatabaseFile(file) : file;
    const TransferKind kind = withHeader ? TransferKind::DatabaseUpload : TransferKind::FirmwareUpload;
    const QString name = withHeader ? remoteDatabaseName() : remoteFirmwareName();

    TransferSession session;
    QCOMPARE(session.startUpload(kind, name, bytes).toHex(), withHeader ? QByteArray("00026200") : QByteArray("00026600"));
    QCOMPARE(session.current(), kind);

    QByteArray sent;
    QList<int> sizes;
    quint16 ack = 0;
    for (;;) {
        const TransferSession::Step step = session.handleDatagram(unit, unit, transferPort, ackFrame(ack));
        QCOMPARE(step.kind, kind);
        QCOMPARE(step.acknowledgedBlock, int(ack));
        if (step.result == TransferSession::Step::Result::UploadComplete) {
            QVERIFY(step.reply.isEmpty());
            break;
        }
        QCOMPARE(step.result, TransferSession::Step::Result::Continued);
        const TransferFrame data = parseTransferFrame(step.reply);
        QVERIFY(data.is(TransferOpcode::Data));
        QCOMPARE(data.block, quint16(ack + 1));
        sizes << data.payload.size();
        sent += data.payload;
        ack = data.block;
        QVERIFY(sizes.size() <= blockSizes.size());
    }
    QCOMPARE(sizes, blockSizes);
    QCOMPARE(sent, bytes);
    QCOMPARE(session.current(), TransferKind::None);
    if (withHeader) {
        const UnwrappedFile arrived = unwrapDatabaseFile(sent);
        QVERIFY(arrived.ok());
        QCOMPARE(arrived.content, file);
    }
    // After completion an ACK finds no upload.
    QCOMPARE(session.handleDatagram(unit, unit, transferPort, ackFrame(ack)).result,
             TransferSession::Step::Result::Ignored);
}

void TestTransfer::repeatedAckNeitherSkipsNorResends()
{
    const QByteArray image = pattern(1536, 6);
    UploadSequencer upload;
    upload.start(image);
    QCOMPARE(upload.blockCount(), 3);

    UploadSequencer::Step s = upload.onAck(0);
    QVERIFY(s.acknowledged);
    QCOMPARE(parseTransferFrame(s.reply).payload, image.left(512));

    s = upload.onAck(0); // the unit repeats ACK 0
    QVERIFY(!s.acknowledged);
    QVERIFY(s.reply.isEmpty());

    s = upload.onAck(7); // stray
    QVERIFY(!s.acknowledged);

    s = upload.onAck(1);
    QCOMPARE(parseTransferFrame(s.reply).block, quint16(2));
    QCOMPARE(parseTransferFrame(s.reply).payload, image.mid(512, 512));
    s = upload.onAck(2);
    QCOMPARE(parseTransferFrame(s.reply).payload, image.mid(1024, 512));

    s = upload.onAck(2); // repeated ACK of the block before the last one: not "complete"
    QVERIFY(!s.complete);
    QVERIFY(upload.isActive());

    s = upload.onAck(3);
    QVERIFY(s.complete);
    QVERIFY(!upload.isActive());

    // An ACK from another host does not move an upload.
    TransferSession session;
    session.startUpload(TransferKind::FirmwareUpload, remoteFirmwareName(), image);
    QCOMPARE(session.handleDatagram(unit, otherHost, transferPort, ackFrame(0)).result,
             TransferSession::Step::Result::Ignored);
    QCOMPARE(session.handleDatagram(unit, unit, 8080, ackFrame(0)).result,
             TransferSession::Step::Result::Ignored);
    QCOMPARE(session.handleDatagram(QHostAddress(QHostAddress::AnyIPv4), unit, transferPort, ackFrame(0)).result,
             TransferSession::Step::Result::Ignored);
    QCOMPARE(session.handleDatagram(unit, unit, transferPort, ackFrame(0)).result,
             TransferSession::Step::Result::Continued);
}

void TestTransfer::oneTransferAtATime()
{
    using R = TransferSession::Step::Result;
    const QByteArray image = pattern(1536, 8);
    const QByteArray database = wrapDatabaseFile(pattern(700, 9));

    TransferSession session;
    QVERIFY(!session.takeDeferredDatabaseExport());
    QVERIFY(!session.startUpload(TransferKind::FirmwareUpload, remoteFirmwareName(), image).isEmpty());
    QCOMPARE(session.handleDatagram(unit, unit, transferPort, ackFrame(0)).result, R::Continued);

    // During the firmware upload a download and a database export wait.
    QVERIFY(session.startDownload().isEmpty());
    QVERIFY(session.startUpload(TransferKind::DatabaseUpload, remoteDatabaseName(), database).isEmpty());
    QCOMPARE(session.current(), TransferKind::FirmwareUpload);
    QVERIFY(!session.takeDeferredDatabaseExport());
    // Stray DATA does not touch the firmware bytes.
    QCOMPARE(session.handleDatagram(unit, unit, transferPort, dataFrame(1, QByteArray())).result, R::Ignored);

    TransferSession::Step step = session.handleDatagram(unit, unit, transferPort, ackFrame(1));
    QCOMPARE(step.kind, TransferKind::FirmwareUpload);
    QCOMPARE(parseTransferFrame(step.reply).payload, image.mid(512, 512));
    step = session.handleDatagram(unit, unit, transferPort, ackFrame(2));
    QCOMPARE(parseTransferFrame(step.reply).payload, image.mid(1024, 512));
    step = session.handleDatagram(unit, unit, transferPort, ackFrame(3));
    QCOMPARE(step.result, R::UploadComplete);
    QCOMPARE(step.kind, TransferKind::FirmwareUpload);

    // Now the waiting export runs, once.
    QVERIFY(session.takeDeferredDatabaseExport());
    QVERIFY(!session.takeDeferredDatabaseExport());

    // A watchdog abort ends the firmware upload just the same.
    session.startUpload(TransferKind::FirmwareUpload, remoteFirmwareName(), image);
    session.startUpload(TransferKind::DatabaseUpload, remoteDatabaseName(), database);
    session.abortFirmwareUpload();
    QCOMPARE(session.current(), TransferKind::None);
    QCOMPARE(session.handleDatagram(unit, unit, transferPort, ackFrame(0)).result, R::Ignored);
    QVERIFY(session.takeDeferredDatabaseExport());

    // A database upload replaces a running download; a download waits for a
    // running database upload (a restore's copy must reach the unit before
    // the unit's older one is fetched) until it stops moving.
    QVERIFY(!session.startDownload().isEmpty());
    session.handleDatagram(unit, unit, transferPort, dataFrame(1, database.left(512)));
    QVERIFY(!session.startUpload(TransferKind::DatabaseUpload, remoteDatabaseName(), database).isEmpty());
    QCOMPARE(session.current(), TransferKind::DatabaseUpload);
    QCOMPARE(session.handleDatagram(unit, unit, transferPort, dataFrame(2, QByteArray())).result, R::Ignored);
    step = session.handleDatagram(unit, unit, transferPort, ackFrame(0));
    QCOMPARE(parseTransferFrame(step.reply).payload, database.left(512));
    QVERIFY(session.startDownload().isEmpty());
    step = session.handleDatagram(unit, unit, transferPort, ackFrame(1));
    QCOMPARE(parseTransferFrame(step.reply).payload, database.mid(512));
    QVERIFY(session.startDownload().isEmpty());
    QCOMPARE(session.current(), TransferKind::DatabaseUpload);
    // Not one ACK since the last request: the unit stopped answering.
    QVERIFY(!session.startDownload().isEmpty());
    QCOMPARE(session.handleDatagram(unit, unit, transferPort, ackFrame(2)).result, R::Ignored);
    // A firmware upload takes over from a running download.
    QVERIFY(!session.startUpload(TransferKind::FirmwareUpload, remoteFirmwareName(), image).isEmpty());
    QCOMPARE(session.current(), TransferKind::FirmwareUpload);
    session.abortFirmwareUpload();
    QVERIFY(!session.takeDeferredDatabaseExport());

    // One that takes over from a database upload sends that again afterwards.
    QVERIFY(!session.startUpload(TransferKind::DatabaseUpload, remoteDatabaseName(), database).isEmpty());
    QVERIFY(!session.startUpload(TransferKind::FirmwareUpload, remoteFirmwareName(), image).isEmpty());
    QVERIFY(!session.takeDeferredDatabaseExport());
    session.abortFirmwareUpload();
    QVERIFY(session.takeDeferredDatabaseExport());
}

// Each look (a download request, or the owed copy's check) asks whether the
// upload had an ACK since the one before; the first look compares with its
// start. A unit that never answers the write request has stalled it by the
// first look, so each send of the owed copy to a silent unit costs one look.
void TestTransfer::databaseUploadMovesOnlyByItsAcks()
{
    const QByteArray database = wrapDatabaseFile(pattern(1200, 12));
    TransferSession session;
    QVERIFY(!session.databaseUploadMoving());

    QVERIFY(!session.startUpload(TransferKind::DatabaseUpload, remoteDatabaseName(), database).isEmpty());
    QVERIFY(!session.databaseUploadMoving());
    QVERIFY(!session.databaseUploadMoving());

    QVERIFY(!session.startUpload(TransferKind::DatabaseUpload, remoteDatabaseName(), database).isEmpty());
    session.handleDatagram(unit, unit, transferPort, ackFrame(0));
    QVERIFY(session.databaseUploadMoving());
    QVERIFY(!session.databaseUploadMoving());
    session.handleDatagram(unit, unit, transferPort, ackFrame(1));
    session.handleDatagram(unit, unit, transferPort, ackFrame(2));
    QVERIFY(session.databaseUploadMoving());
    QVERIFY(!session.databaseUploadMoving());

    // A new upload starts with no ACK again, though the last one had some.
    QVERIFY(!session.startUpload(TransferKind::DatabaseUpload, remoteDatabaseName(), database).isEmpty());
    QVERIFY(!session.startDownload().isEmpty());
    QCOMPARE(session.current(), TransferKind::Download);
    QVERIFY(!session.databaseUploadMoving());
}

void TestTransfer::blockNumbersWrapBothWays()
{
    // 65537 blocks: numbers run 1 .. 65535, 0, 1. The upload's blocks, fed to
    // the download side as the unit would send them, come out whole.
    const QByteArray file = pattern(65537 * 512 - 8, 10);
    const QByteArray wrapped = wrapDatabaseFile(file);
    UploadSequencer upload;
    upload.start(wrapped);
    QCOMPARE(upload.blockCount(), 65537);
    DownloadAssembler download;
    download.start();

    quint16 ack = 0;
    QList<quint16> tail;
    for (;;) {
        const UploadSequencer::Step sent = upload.onAck(ack);
        QVERIFY(sent.acknowledged);
        if (sent.complete)
            break;
        const DownloadAssembler::Step got = download.feed(parseTransferFrame(sent.reply));
        QCOMPARE(int(got.verdict), int(DownloadAssembler::Verdict::Appended));
        ack = parseTransferFrame(got.reply).block;
        if (upload.bytesLeft() <= 3 * 512)
            tail << ack;
    }
    QCOMPARE(tail, (QList<quint16>{65534, 65535, 0, 1}));
    const DownloadAssembler::Step end = download.feed(parseTransferFrame(dataFrame(2, QByteArray())));
    QCOMPARE(int(end.verdict), int(DownloadAssembler::Verdict::Accepted));
    QVERIFY(end.file.content == file);
}

QTEST_GUILESS_MAIN(TestTransfer)
#include "tst_transfer.moc"
