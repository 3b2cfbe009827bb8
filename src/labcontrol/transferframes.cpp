/*
 * Builds and parses the frames of the database transfer with the unit: read and write requests,
 * numbered data blocks and acks, each led by a big-endian opcode and block number. It also wraps a
 * database file behind an eight-byte header (CRC, then total length) and unwraps a received one.
 * Unwrapping sorts the result into the HeaderCheck outcomes, putting accepted bytes in content and
 * refused ones in refusedContent.
 */
#include "labcontrol/transferframes.h"

#include "labcontrol/crc32.h"

#include <QtEndian>

#include <limits>

namespace {

// Opcode goes in the first two bytes and the block number in the next two, both big-endian.
QByteArray prefix(TransferOpcode opcode, quint16 block)
{
    QByteArray frame(transferFramePrefixSize, Qt::Uninitialized);
    qToBigEndian<quint16>(quint16(opcode), frame.data());
    qToBigEndian<quint16>(block, frame.data() + 2);
    return frame;
}

// A byte past the end reads as zero, so a short datagram gives zero fields instead of an
// out-of-range read; a lone byte 0x05 reads as 0x0500.
quint16 readUint16(const QByteArray &bytes, int offset)
{
    quint16 v = 0;
    if (offset < bytes.size())
        v = quint16(quint8(bytes.at(offset)) << 8);
    if (offset + 1 < bytes.size())
        v |= quint8(bytes.at(offset + 1));
    return v;
}

quint32 readUint32(const QByteArray &bytes, int offset)
{
    // Two 16-bit halves, high half first, with the same zero rule for missing bytes.
    return quint32(readUint16(bytes, offset)) << 16 | readUint16(bytes, offset + 2);
}

} // namespace

QByteArray readRequestFrame()
{
    return QByteArray("\x00\x01\x00", 3);
}

QByteArray writeRequestFrame(const QString &remoteName)
{
    // Opcode 2; the third byte carries only the low eight bits of the remote name's first
    // character, and stays zero for an empty name.
    QByteArray frame("\x00\x02\x00\x00", 4);
    if (!remoteName.isEmpty())
        frame[2] = char(remoteName.at(0).unicode() & 0xFFu);
    return frame;
}

QByteArray dataFrame(quint16 block, const char *payload, int size)
{
    // A negative size becomes 0 and a longer payload is cut to one block.
    size = qBound(0, size, transferBlockSize);
    QByteArray frame = prefix(TransferOpcode::Data, block);
    frame.append(payload, size);
    return frame;
}

QByteArray dataFrame(quint16 block, const QByteArray &payload)
{
    return dataFrame(block, payload.constData(), payload.size());
}

QByteArray ackFrame(quint16 block)
{
    return prefix(TransferOpcode::Ack, block);
}

TransferFrame parseTransferFrame(const QByteArray &datagram)
{
    TransferFrame frame;
    // The datagram is clipped before parsing, and size records the clipped length.
    frame.size = qMin(datagram.size(), maxTransferDatagramSize);
    const QByteArray bytes = datagram.left(frame.size);
    frame.opcode = readUint16(bytes, 0);
    frame.block = readUint16(bytes, 2);
    // The third byte is where writeRequestFrame puts the name's initial; 0 when the datagram is
    // shorter.
    frame.remoteInitial = bytes.size() > 2 ? bytes.at(2) : 0;
    if (frame.is(TransferOpcode::Data) && bytes.size() > transferFramePrefixSize)
        frame.payload = bytes.mid(transferFramePrefixSize);
    return frame;
}

bool isFromUnitTransferPort(const QHostAddress &unit, const QHostAddress &sender, quint16 senderPort)
{
    if (senderPort != transferPort)
        return false;
    bool unitIsV4 = false;
    const quint32 unitV4 = unit.toIPv4Address(&unitIsV4);
    if (!unitIsV4 || unitV4 == 0)
        return false;
    // A dual-stack socket reports an IPv4 sender as ::ffff:a.b.c.d, which
    // toIPv4Address folds back.
    bool senderIsV4 = false;
    const quint32 senderV4 = sender.toIPv4Address(&senderIsV4);
    return senderIsV4 && senderV4 == unitV4;
}

TransferHeader readTransferHeader(const QByteArray &bytes)
{
    TransferHeader header;
    header.crc = readUint32(bytes, 0);
    header.length = readUint32(bytes, 4);
    return header;
}

void writeTransferHeader(QByteArray &bytes, const TransferHeader &header)
{
    Q_ASSERT(bytes.size() >= transferHeaderSize);
    qToBigEndian<quint32>(header.crc, bytes.data());
    qToBigEndian<quint32>(header.length, bytes.data() + 4);
}

QByteArray wrapDatabaseFile(const QByteArray &file)
{
    // The length field is 32 bits and counts the header too, so a larger file gets an empty
    // result.
    if (quint64(file.size()) > quint64(std::numeric_limits<quint32>::max()) - transferHeaderSize)
        return QByteArray();
    QByteArray out(transferHeaderSize, '\0');
    out.append(file);
    TransferHeader header;
    // The length counts header plus file: a 100-byte file gives 108.
    header.length = quint32(out.size());
    writeTransferHeader(out, header);
    // The CRC covers the header with its CRC field zero and the length already filled in;
    // unwrapDatabaseFile recomputes it the same way before comparing.
    header.crc = crc32(0, out.constData(), std::size_t(out.size()));
    writeTransferHeader(out, header);
    return out;
}

bool isAccepted(HeaderCheck check)
{
    return check == HeaderCheck::CrcMatches || check == HeaderCheck::SentinelAccepted
        || check == HeaderCheck::SentinelShort;
}

const char *describeHeaderCheck(HeaderCheck check)
{
    switch (check) {
    case HeaderCheck::CrcMatches: return "crc matches";
    case HeaderCheck::SentinelAccepted: return "sentinel, every byte arrived";
    case HeaderCheck::SentinelShort: return "sentinel, fewer bytes than the length field";
    case HeaderCheck::TooShort: return "shorter than the header";
    case HeaderCheck::LengthTooSmall: return "length field below header size";
    case HeaderCheck::CrcMismatch: return "crc mismatch";
    case HeaderCheck::CutShort: return "fewer bytes than the length field, no sentinel";
    case HeaderCheck::TooLarge: return "copy too large";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

UnwrappedFile unwrapDatabaseFile(const QByteArray &received)
{
    UnwrappedFile result;
    if (received.size() < transferHeaderSize) {
        result.check = HeaderCheck::TooShort;
        return result;
    }
    result.header = readTransferHeader(received);
    const quint32 length = result.header.length;

    // A length below 8 would leave no room for the header itself; an
    // all-zero header would even pass the CRC (the CRC of nothing is 0)
    // and replace the database with an empty file.
    if (length < quint32(transferHeaderSize)) {
        result.check = HeaderCheck::LengthTooSmall;
        return result;
    }
    // Fewer bytes than the length field: the unit may send its copy so under
    // the sentinel, and then what arrived is the copy. Whether it is a whole
    // database is not told here: a database without its tail is refused by
    // the checks of the copy, like any damaged one.
    if (quint64(length) > quint64(received.size())) {
        if (result.header.crc == crcSentinel) {
            result.check = HeaderCheck::SentinelShort;
            result.content = received.mid(transferHeaderSize);
        } else {
            result.check = HeaderCheck::CutShort;
            result.refusedContent = received.mid(transferHeaderSize);
        }
        return result;
    }

    // Bytes past the length field are ignored; length is at most received.size() here, so the int
    // cast holds. The bytes between header and length end up in content or refusedContent,
    // depending on result.ok().
    QByteArray checked = received.left(int(length));
    TransferHeader zeroed = result.header;
    zeroed.crc = 0;
    writeTransferHeader(checked, zeroed);
    // The real CRC is tried first, so a sentinel header whose CRC happens to match is still
    // reported as CrcMatches.
    if (crc32(0, checked.constData(), std::size_t(checked.size())) == result.header.crc)
        result.check = HeaderCheck::CrcMatches;
    else if (result.header.crc == crcSentinel)
        result.check = HeaderCheck::SentinelAccepted;
    else
        result.check = HeaderCheck::CrcMismatch;
    (result.ok() ? result.content : result.refusedContent) =
        received.mid(transferHeaderSize, int(length) - transferHeaderSize);
    return result;
}

int uploadBlockCount(qint64 size)
{
    if (size <= 0)
        return 0;
    // Rounds up: exactly one block gives 1, and one byte more gives 2; zero or a negative size
    // gives 0.
    return int((size + transferBlockSize - 1) / transferBlockSize);
}
