// The file channel's rules as a function of what arrives on the transfer
// socket and of what the console does meanwhile. Each input is a script run
// against a fresh TransferSession: datagrams of any bytes from the unit's port
// 69 or from elsewhere, and the console asking for the unit's copy, starting
// an upload or looking whether a transfer still moves. Besides bytes, a script
// can have the unit send a run of whole blocks (each of one byte value) or
// acknowledge the console's blocks in turn, so that a copy past block 65535,
// or one past the size limit, takes a few bytes of input instead of 33 MiB.
//
// The target keeps what the download took (runs of one byte value as runs,
// so a copy at the limit is not held twice) and checks every rule it relies on
// as it goes; a broken one aborts:
// - the download takes whole blocks only, each as the next one, acknowledged,
//   and never more than the size limit;
// - a copy that ended carries only bytes that arrived, in order, after the
//   header, at most the limit's worth; one taken by its CRC has that CRC; a
//   short one is taken only under the sentinel and ended by its next block;
// - an upload sends the bytes it was given, each once and in order, whatever
//   the unit acknowledges;
// - a datagram that is not from the unit's port 69 changes nothing;
// - a transfer that ended leaves no transfer running.
#include "labcontrol/crc32.h"
#include "labcontrol/transferframes.h"
#include "labcontrol/transfersession.h"

#include <QHostAddress>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void broken(const char *what, int line)
{
    std::fprintf(stderr, "fuzz_transfer: broken at line %d: %s\n", line, what);
    std::abort();
}

#define CHECK(condition)                                                                                     \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            broken(#condition, __LINE__);                                                                    \
    } while (0)

constexpr int maxCopy = DownloadAssembler::maxDownloadSize;

// What one input may have the unit and the console send besides its own
// bytes, in bytes of blocks. A script that begins with "LONG" may send enough
// for one copy past the limit, or for an upload past block 65535 and its ACKs,
// and no more: a copy at the limit takes seconds under the sanitizers. Any
// other script sends about a hundred blocks at most, so that the counts and
// sizes of random bytes keep to milliseconds.
constexpr qint64 longBudget = qint64(maxCopy) + 1024 * 1024;
constexpr qint64 shortBudget = 64 * 1024;
// The largest upload a script asks for: past block 65535.
constexpr int maxUploadSize = 65600 * transferBlockSize;

const QHostAddress &unitAddress()
{
    static const QHostAddress a(QStringLiteral("192.0.2.2"));
    return a;
}

const QHostAddress &otherAddress()
{
    static const QHostAddress a(QStringLiteral("192.0.2.9"));
    return a;
}

const QHostAddress &unitMappedAddress()
{
    static const QHostAddress a(QStringLiteral("::ffff:192.0.2.2"));
    return a;
}

const QHostAddress &noAddress()
{
    static const QHostAddress a(QStringLiteral("0.0.0.0"));
    return a;
}

class Script
{
public:
    Script(const uint8_t *data, size_t size) : m_p(data), m_end(data + size) {}

    bool atEnd() const { return m_p >= m_end; }
    quint8 byte() { return m_p < m_end ? *m_p++ : 0; }
    // Little-endian; bytes past the end read as zero.
    quint32 number(int bytes)
    {
        quint32 v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= quint32(byte()) << (8 * i);
        return v;
    }
    QByteArray bytes(int n)
    {
        n = int(qMin<qint64>(n, m_end - m_p));
        QByteArray b(reinterpret_cast<const char *>(m_p), n);
        m_p += n;
        return b;
    }

private:
    const uint8_t *m_p;
    const uint8_t *m_end;
};

// Bytes in order, a run of one byte value kept as its length.
class Arrival
{
public:
    Arrival() = default;
    explicit Arrival(const QByteArray &bytes) { append(bytes); }

    qint64 size() const { return m_size; }
    void clear()
    {
        m_pieces.clear();
        m_size = 0;
    }
    void append(const QByteArray &bytes)
    {
        if (bytes.isEmpty())
            return;
        const char fill = bytes.at(0);
        const bool run = bytes.count(fill) == bytes.size();
        if (run && !m_pieces.empty() && m_pieces.back().bytes.isEmpty() && m_pieces.back().fill == fill)
            m_pieces.back().size += bytes.size();
        else if (run)
            m_pieces.push_back({QByteArray(), fill, bytes.size()});
        else
            m_pieces.push_back({bytes, 0, bytes.size()});
        m_size += bytes.size();
    }
    // Whether `n` bytes at `data` are what arrived from `offset` on.
    bool matches(qint64 offset, const char *data, qint64 n) const
    {
        if (offset < 0 || n < 0 || offset + n > m_size)
            return false;
        qint64 start = 0;
        for (const Piece &piece : m_pieces) {
            const qint64 end = start + piece.size;
            if (n > 0 && offset < end) {
                const qint64 from = offset - start;
                const qint64 take = qMin(n, end - offset);
                if (piece.bytes.isEmpty()) {
                    char fills[4096];
                    std::memset(fills, piece.fill, sizeof fills);
                    for (qint64 done = 0; done < take; done += qint64(sizeof fills))
                        if (std::memcmp(data + done, fills, size_t(qMin<qint64>(sizeof fills, take - done))) != 0)
                            return false;
                } else if (std::memcmp(data, piece.bytes.constData() + from, size_t(take)) != 0) {
                    return false;
                }
                data += take;
                offset += take;
                n -= take;
            }
            start = end;
        }
        return n == 0;
    }
    QByteArray first(int n) const
    {
        QByteArray out;
        for (const Piece &piece : m_pieces) {
            if (out.size() >= n)
                break;
            const int take = int(qMin<qint64>(n - out.size(), piece.size));
            out.append(piece.bytes.isEmpty() ? QByteArray(take, piece.fill) : piece.bytes.left(take));
        }
        return out;
    }

private:
    struct Piece
    {
        QByteArray bytes; // empty: a run of `fill`
        char fill;
        qint64 size;
    };
    std::vector<Piece> m_pieces;
    qint64 m_size = 0;
};

// An upload's bytes: no two blocks alike, so a block skipped or sent twice
// shows.
QByteArray uploadBytes(int size, quint8 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    char *p = bytes.data();
    for (int offset = 0, block = 0; offset < size; offset += transferBlockSize, ++block) {
        const int chunk = qMin(transferBlockSize, size - offset);
        std::memset(p + offset, char(seed + block * 7), size_t(chunk));
        for (int i = 0; i < 3 && i < chunk; ++i)
            p[offset + i] = char(block >> (8 * i));
    }
    return bytes;
}

// A file the unwrap took or refused, against the bytes it was given.
void checkUnwrapped(const Arrival &received, const UnwrappedFile &file)
{
    CHECK(file.ok() == isAccepted(file.check));
    CHECK(file.content.isEmpty() || file.refusedContent.isEmpty());
    CHECK(file.ok() || file.content.isEmpty());
    CHECK(file.content.size() <= maxCopy - transferHeaderSize);
    CHECK(file.refusedContent.size() <= maxCopy - transferHeaderSize);
    if (received.size() < transferHeaderSize) {
        CHECK(file.check == HeaderCheck::TooShort && file.refusedContent.isEmpty());
        return;
    }
    const QByteArray head = received.first(transferHeaderSize);
    const TransferHeader header = readTransferHeader(head);
    CHECK(file.header.crc == header.crc && file.header.length == header.length);
    const qint64 length = header.length;
    const QByteArray &kept = file.ok() ? file.content : file.refusedContent;
    // Only bytes that arrived after the header, in order, from the first.
    CHECK(received.matches(transferHeaderSize, kept.constData(), kept.size()));
    switch (file.check) {
    case HeaderCheck::CrcMatches: {
        CHECK(length <= received.size() && kept.size() == length - transferHeaderSize);
        // The CRC of the header with its CRC field zero, and of the file.
        const QByteArray zeroed = QByteArray(4, '\0') + head.mid(4);
        CHECK(crc32(crc32(0, zeroed.constData(), 8), kept.constData(), size_t(kept.size())) == header.crc);
        break;
    }
    case HeaderCheck::SentinelAccepted:
    case HeaderCheck::CrcMismatch:
        CHECK(length <= received.size() && kept.size() == length - transferHeaderSize);
        CHECK(file.check == HeaderCheck::CrcMismatch || header.crc == crcSentinel);
        break;
    case HeaderCheck::SentinelShort:
    case HeaderCheck::CutShort:
        CHECK(length > received.size() && kept.size() == received.size() - transferHeaderSize);
        CHECK((file.check == HeaderCheck::SentinelShort) == (header.crc == crcSentinel));
        break;
    case HeaderCheck::LengthTooSmall:
        CHECK(length < transferHeaderSize && kept.isEmpty());
        break;
    case HeaderCheck::TooShort:
    case HeaderCheck::TooLarge:
        broken("a check the unwrap never gives", __LINE__);
    }
}

struct Bench
{
    TransferSession session;
    QHostAddress unit = unitAddress();
    qint64 budget = shortBudget;

    quint16 unitNext = 1;     // the number of the unit's next DATA
    quint32 downloadBlocks = 0; // whole blocks the running download took
    Arrival downloaded;       // their bytes
    bool appendedSinceLook = false;

    QByteArray upload;        // what the running upload must send
    int uploadSent = 0;       // bytes of it its DATA replies carried
    int uploadFrames = 0;
    quint16 uploadLastSent = 0; // the block the unit is to acknowledge
    bool ackedSinceLook = false;
    bool exportDeferred = false;

    bool spend(qint64 bytes)
    {
        if (bytes > budget)
            return false;
        budget -= bytes;
        return true;
    }

    void downloadOver()
    {
        downloadBlocks = 0;
        downloaded.clear();
        appendedSinceLook = false;
    }

    void uploadOver()
    {
        upload.clear();
        uploadSent = 0;
        uploadFrames = 0;
        uploadLastSent = 0;
        ackedSinceLook = false;
    }
};

void checkFrame(const QByteArray &datagram, const TransferFrame &frame)
{
    CHECK(frame.size == qMin(datagram.size(), maxTransferDatagramSize));
    CHECK(frame.isFullData() == (frame.is(TransferOpcode::Data) && frame.size == fullDataFrameSize));
    if (frame.is(TransferOpcode::Data))
        CHECK(frame.payload == datagram.mid(transferFramePrefixSize, frame.size - transferFramePrefixSize));
    else
        CHECK(frame.payload.isEmpty());
    if (frame.isFullData())
        CHECK(dataFrame(frame.block, frame.payload) == datagram);
}

void checkDownloadStep(Bench &b, const TransferFrame &frame, const TransferSession::Step &step)
{
    using R = TransferSession::Step::Result;
    CHECK(step.acknowledgedBlock == -1);
    CHECK(step.kind == (step.result == R::Ignored ? TransferKind::None : TransferKind::Download));
    const quint32 blocks = b.downloadBlocks;
    const bool next = frame.block == quint16(blocks + 1);
    switch (step.result) {
    case R::Ignored:
        // Only a whole block of another number is passed over; a DATA of
        // any other length ends the download.
        CHECK(frame.isFullData() && !next && (blocks == 0 || frame.block != quint16(blocks)));
        CHECK(b.session.current() == TransferKind::Download && step.reply.isEmpty());
        CHECK(step.file.content.isEmpty() && step.file.refusedContent.isEmpty());
        return;
    case R::Continued:
        CHECK(frame.isFullData() && next && step.reply == ackFrame(frame.block));
        CHECK(b.session.current() == TransferKind::Download);
        ++b.downloadBlocks;
        b.downloaded.append(frame.payload);
        CHECK(qint64(b.downloadBlocks) * transferBlockSize <= maxCopy);
        b.appendedSinceLook = true;
        return;
    case R::Duplicate:
        CHECK(frame.isFullData() && blocks > 0 && frame.block == quint16(blocks));
        CHECK(step.reply == ackFrame(frame.block));
        CHECK(b.session.current() == TransferKind::Download);
        return;
    case R::DownloadAccepted:
    case R::DownloadRejected:
    case R::DownloadCutShort:
    case R::DownloadTooLarge:
        break;
    case R::UploadComplete:
        broken("a download that ends an upload", __LINE__);
    }

    // Over: nothing is acknowledged, nothing runs on.
    CHECK(step.reply.isEmpty());
    CHECK(b.session.current() == TransferKind::None);
    const UnwrappedFile &file = step.file;
    if (step.result == R::DownloadTooLarge) {
        // Refused only over the limit: by the first block's length field, or
        // by a block that would take it past.
        CHECK(frame.isFullData() && next);
        CHECK((blocks == 0 && file.header.length > quint32(maxCopy))
              || qint64(blocks) * transferBlockSize + transferBlockSize > maxCopy);
        CHECK(file.check == HeaderCheck::TooLarge && file.content.isEmpty() && file.refusedContent.isEmpty());
        CHECK(file.header.length == readTransferHeader(blocks ? b.downloaded.first(8) : frame.payload).length);
        b.downloadOver();
        return;
    }

    CHECK(!frame.isFullData());
    // A final DATA's bytes belong to the copy only as its next block, and
    // only as a block's worth at most.
    const bool ownTail = next && frame.payload.size() < transferBlockSize;
    if (ownTail)
        b.downloaded.append(frame.payload);
    UnwrappedFile judged = file;
    if (!ownTail && file.check == HeaderCheck::CutShort && file.header.crc == crcSentinel) {
        // Under the sentinel a short copy is taken as it arrived only when
        // its own tail ended it; after any other end its tail may be missing.
        CHECK(step.result == R::DownloadRejected);
        judged.check = HeaderCheck::SentinelShort;
        judged.content.swap(judged.refusedContent);
    }
    checkUnwrapped(b.downloaded, judged);
    CHECK(file.check != HeaderCheck::SentinelShort || ownTail);
    CHECK((step.result == R::DownloadAccepted) == file.ok());
    CHECK(step.result != R::DownloadCutShort || (file.check == HeaderCheck::CutShort && next));
    b.downloadOver();
}

void checkAckStep(Bench &b, TransferKind before, const TransferFrame &frame, const TransferSession::Step &step)
{
    using R = TransferSession::Step::Result;
    // Lock-step: only the ACK of the block just sent moves the upload.
    if (frame.block != b.uploadLastSent) {
        CHECK(step.result == R::Ignored && step.reply.isEmpty() && step.acknowledgedBlock == -1);
        CHECK(b.session.current() == before);
        return;
    }
    CHECK(step.kind == before && step.acknowledgedBlock == frame.block);
    b.ackedSinceLook = true;
    if (b.uploadSent == b.upload.size()) {
        CHECK(step.result == R::UploadComplete && step.reply.isEmpty());
        CHECK(b.uploadFrames == uploadBlockCount(b.upload.size()));
        CHECK(b.session.current() == TransferKind::None);
        b.uploadOver();
        return;
    }
    CHECK(step.result == R::Continued && b.session.current() == before);
    const TransferFrame sent = parseTransferFrame(step.reply);
    const int chunk = qMin(transferBlockSize, b.upload.size() - b.uploadSent);
    CHECK(sent.is(TransferOpcode::Data) && sent.block == quint16(b.uploadLastSent + 1));
    CHECK(sent.size == transferFramePrefixSize + chunk);
    CHECK(std::memcmp(sent.payload.constData(), b.upload.constData() + b.uploadSent, size_t(chunk)) == 0);
    b.uploadSent += chunk;
    ++b.uploadFrames;
    b.uploadLastSent = sent.block;
}

// `frame` is `datagram` as parsed.
void deliver(Bench &b, const QHostAddress &from, quint16 port, const QByteArray &datagram,
             const TransferFrame &frame)
{
    using R = TransferSession::Step::Result;
    const TransferKind before = b.session.current();
    const bool fromUnit = isFromUnitTransferPort(b.unit, from, port);
    CHECK(!fromUnit || port == transferPort);

    const TransferSession::Step step = b.session.handleDatagram(b.unit, from, port, datagram);
    if (fromUnit && frame.is(TransferOpcode::Data) && frame.size >= transferFramePrefixSize)
        b.unitNext = quint16(frame.block + 1);

    if (fromUnit && frame.is(TransferOpcode::Data) && before == TransferKind::Download) {
        checkDownloadStep(b, frame, step);
        return;
    }
    if (fromUnit && frame.is(TransferOpcode::Ack)
        && (before == TransferKind::DatabaseUpload || before == TransferKind::FirmwareUpload)) {
        checkAckStep(b, before, frame, step);
        return;
    }
    // From elsewhere, or belonging to no running transfer: nothing happens.
    CHECK(step.result == R::Ignored && step.kind == TransferKind::None && step.reply.isEmpty()
          && step.acknowledgedBlock == -1);
    CHECK(b.session.current() == before);
}

void deliver(Bench &b, const QHostAddress &from, quint16 port, const QByteArray &datagram)
{
    const TransferFrame frame = parseTransferFrame(datagram);
    checkFrame(datagram, frame);
    deliver(b, from, port, datagram, frame);
}

void startDownload(Bench &b)
{
    const TransferKind before = b.session.current();
    const bool refused = before == TransferKind::FirmwareUpload
                         || (before == TransferKind::DatabaseUpload && b.ackedSinceLook)
                         || (before == TransferKind::Download && b.appendedSinceLook);
    const QByteArray request = b.session.startDownload();
    b.ackedSinceLook = false;
    b.appendedSinceLook = false;
    if (refused) {
        CHECK(request.isEmpty() && b.session.current() == before);
        return;
    }
    CHECK(request == readRequestFrame() && b.session.current() == TransferKind::Download);
    b.downloadOver();
    b.uploadOver();
    b.unitNext = 1;
}

void startUpload(Bench &b, TransferKind kind, int size, quint8 seed)
{
    const TransferKind before = b.session.current();
    const QString name = kind == TransferKind::FirmwareUpload ? remoteFirmwareName() : remoteDatabaseName();
    QByteArray bytes = uploadBytes(size, seed);
    const QByteArray request = b.session.startUpload(kind, name, bytes);
    if (kind == TransferKind::DatabaseUpload && before == TransferKind::FirmwareUpload) {
        CHECK(request.isEmpty() && b.session.current() == before);
        b.exportDeferred = true;
        return;
    }
    CHECK(request == writeRequestFrame(name) && b.session.current() == kind);
    if (kind == TransferKind::DatabaseUpload)
        b.exportDeferred = false;
    else if (before == TransferKind::DatabaseUpload)
        b.exportDeferred = true;
    b.downloadOver();
    b.uploadOver();
    b.upload.swap(bytes);
}

void look(Bench &b, int which)
{
    const TransferKind before = b.session.current();
    switch (which) {
    case 0:
        CHECK(b.session.downloadMoving() == (before == TransferKind::Download && b.appendedSinceLook));
        b.appendedSinceLook = false;
        break;
    case 1:
        CHECK(b.session.databaseUploadMoving() == (before == TransferKind::DatabaseUpload && b.ackedSinceLook));
        b.ackedSinceLook = false;
        break;
    case 2:
        b.session.abortFirmwareUpload();
        if (before == TransferKind::FirmwareUpload) {
            CHECK(b.session.current() == TransferKind::None);
            b.uploadOver();
        }
        break;
    default: {
        const bool expected = b.exportDeferred && before != TransferKind::FirmwareUpload;
        CHECK(b.session.takeDeferredDatabaseExport() == expected);
        if (expected)
            b.exportDeferred = false;
        break;
    }
    }
    CHECK(b.session.current() == before || (which == 2 && before == TransferKind::FirmwareUpload));
}

// The rules of the header on bytes as they came, and the round trip of a
// file through it, padded or not.
void checkHeaderRules(const QByteArray &bytes)
{
    checkUnwrapped(Arrival(bytes), unwrapDatabaseFile(bytes));
    QByteArray wrapped = wrapDatabaseFile(bytes);
    CHECK(wrapped.size() == bytes.size() + transferHeaderSize);
    UnwrappedFile back = unwrapDatabaseFile(wrapped);
    CHECK(back.check == HeaderCheck::CrcMatches && back.content == bytes);
    wrapped.append(QByteArray(transferBlockSize - wrapped.size() % transferBlockSize, '\0'));
    back = unwrapDatabaseFile(wrapped);
    CHECK(back.check == HeaderCheck::CrcMatches && back.content == bytes);
}

} // namespace

// The addresses are made once, before any input: an input that allocates
// more than it frees is run again by libFuzzer to look for a leak, and one
// with a copy at the size limit takes a while.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    unitAddress();
    otherAddress();
    unitMappedAddress();
    noAddress();
    return 0;
}

// One script step: the low three bits of its first byte say what, the next
// two how, and the bytes after it how much (see make-seeds.py).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Script script(data, size);
    Bench b;
    if (size >= 4 && std::memcmp(data, "LONG", 4) == 0) {
        script.bytes(4);
        b.budget = longBudget;
    }
    while (!script.atEnd()) {
        const quint8 op = script.byte();
        const int how = (op >> 3) & 3;
        switch (op & 7) {
        case 0: { // a datagram of the script's bytes
            static const quint16 ports[] = {transferPort, transferPort, 6969, transferPort};
            const QHostAddress &from = how == 3 ? otherAddress() : how == 1 ? unitMappedAddress() : unitAddress();
            const int length = int(script.number(2) & 0x7FF);
            const QByteArray datagram = script.bytes(length);
            checkHeaderRules(datagram);
            deliver(b, from, ports[how], datagram);
            break;
        }
        case 1: { // the unit's next whole blocks, each of one byte value
            const bool fromOne = how & 1;
            const bool twice = how & 2; // each block repeated, as for a lost ACK
            quint32 count = script.number(3);
            const quint8 fill = script.byte();
            if (fromOne)
                b.unitNext = 1;
            TransferFrame frame;
            frame.opcode = quint16(TransferOpcode::Data);
            frame.size = fullDataFrameSize;
            frame.payload = QByteArray(transferBlockSize, char(fill));
            QByteArray datagram = dataFrame(0, frame.payload);
            const qint64 cost = twice ? 2 * fullDataFrameSize : fullDataFrameSize;
            for (; count > 0 && b.spend(cost); --count) {
                frame.block = b.unitNext;
                datagram[2] = char(frame.block >> 8);
                datagram[3] = char(frame.block & 0xFF);
                deliver(b, unitAddress(), transferPort, datagram, frame);
                if (twice)
                    deliver(b, unitAddress(), transferPort, datagram, frame);
            }
            break;
        }
        case 2:
            startDownload(b);
            break;
        case 3: { // an upload of the script's size
            const TransferKind kind = how & 1 ? TransferKind::FirmwareUpload : TransferKind::DatabaseUpload;
            const int uploadSize = int(qMin<quint32>(script.number(4), maxUploadSize));
            const quint8 seed = script.byte();
            if (b.spend(uploadSize))
                startUpload(b, kind, uploadSize, seed);
            break;
        }
        case 4: { // the unit acknowledges the block just sent, again and again
            quint32 count = script.number(3);
            for (; count > 0 && b.spend(transferBlockSize); --count) {
                TransferFrame frame;
                frame.opcode = quint16(TransferOpcode::Ack);
                frame.block = b.uploadLastSent;
                frame.size = transferFramePrefixSize;
                deliver(b, unitAddress(), transferPort, ackFrame(frame.block), frame);
            }
            break;
        }
        case 5:
            look(b, how);
            break;
        case 6: // the console pairs elsewhere, or with no unit
            b.unit = how == 0 ? unitAddress() : how == 1 ? noAddress() : how == 2 ? QHostAddress() : otherAddress();
            break;
        default: { // the unit's DATA of a length: its next block, or its last again
            const int length = int(script.number(2) & 0x3FF);
            const quint8 fill = script.byte();
            const quint16 block = how & 1 ? quint16(b.unitNext - 1) : b.unitNext;
            QByteArray datagram = dataFrame(block, QByteArray(qMin(length, transferBlockSize), char(fill)));
            datagram.append(QByteArray(qMax(0, length - transferBlockSize), char(fill)));
            deliver(b, unitAddress(), transferPort, datagram);
            break;
        }
        }
    }
    return 0;
}
