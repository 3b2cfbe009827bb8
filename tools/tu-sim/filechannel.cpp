/*
 * Plays the unit's file channel on UDP port 69 with TFTP-style opcodes. Datagrams go through
 * readDatagrams to handle, which starts or continues one of two paths: serving the copy
 * (startServing, sendBlock, servingAck, endServing) or taking an upload (startReceiving,
 * receivingData, endReceiving). At most one transfer of each kind runs at a time. A read request
 * ends a running upload, and a write request ends both kinds. The bytes served are fixed once per
 * read request by wireCopy, from whatever settings the commands have left. Every answer leaves
 * through send, so the delay and answer-socket settings apply to both paths.
 */
#include "filechannel.h"

// Only the sentinel is taken from the console's sources: it is the one value
// the unit's firmware and the console must agree on. Frames, header and CRC
// are written here afresh (the CRC is zlib's), so a mistake on one side shows
// up as a failing test rather than cancelling out.
#include "labcontrol/transferframes.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <zlib.h>

namespace {

// Port 69 is also the port the "from host" answer sockets bind. "from port" refuses it, because
// the listening socket already holds it on every address.
constexpr quint16 FilePort = 69;
// Every DATA payload is at most 512 bytes. A shorter one ends a transfer in either direction.
constexpr int Block = 512;
// The header is a 4-byte CRC field followed by a 4-byte length field, both big-endian, ahead of
// the file's bytes.
constexpr int HeaderSize = 8;

// The opcode is the first two bytes, big-endian. handle drops any other value.
enum Opcode : quint16 { Rrq = 1, Wrq = 2, Data = 3, Ack = 4 };

// Reads two bytes big-endian; for example, 0x00 0x03 gives 3. The callers check the length first,
// so at + 1 is in range.
quint16 be16(const QByteArray &d, int at)
{
    return quint16(quint8(d.at(at)) << 8 | quint8(d.at(at + 1)));
}

// Reads four bytes big-endian; for example, 00 00 03 F0 gives 1008.
quint32 be32(const QByteArray &d, int at)
{
    return quint32(be16(d, at)) << 16 | be16(d, at + 2);
}

// Used only at offsets 0 and 4, which are inside the 8-byte header.
void putBe32(QByteArray &d, int at, quint32 v)
{
    d[at] = char(v >> 24);
    d[at + 1] = char(v >> 16);
    d[at + 2] = char(v >> 8);
    d[at + 3] = char(v);
}

// Builds opcode, then block, then payload, with both numbers big-endian; for example, frame(Ack,
// 0) is the four bytes 00 04 00 00. An empty payload gives the bare 4-byte frame that ends a
// padded copy.
QByteArray frame(quint16 opcode, quint16 block, const QByteArray &payload = QByteArray())
{
    QByteArray f;
    f.reserve(4 + payload.size());
    f.append(char(opcode >> 8)).append(char(opcode)).append(char(block >> 8)).append(char(block));
    f.append(payload);
    return f;
}

// zlib's CRC-32 started from 0 over the whole array. The header's CRC field must already be zero
// when this runs, both when building and when checking.
quint32 zcrc(const QByteArray &d)
{
    return quint32(::crc32(0L, reinterpret_cast<const Bytef *>(d.constData()), uInt(d.size())));
}

// Lower-case hex digest, so uploads can be compared in the reports.
QString sha256(const QByteArray &d)
{
    return QString::fromLatin1(QCryptographicHash::hash(d, QCryptographicHash::Sha256).toHex());
}

// The initial is the first character after the write request's opcode. Only these two lower-case
// letters are taken. An empty result makes startReceiving refuse the upload.
QString remoteName(char initial)
{
    switch (initial) {
    case 'b': return QStringLiteral("backup.db");
    case 'f': return QStringLiteral("firmware-tu.bin");
    default: return QString();
    }
}

// On anything other than "on" or "off", out is left as it was and false is returned.
bool parseOnOff(const QString &s, bool &out)
{
    if (s == QLatin1String("on"))
        out = true;
    else if (s == QLatin1String("off"))
        out = false;
    else
        return false;
    return true;
}

} // namespace

// The idle timer is armed once per upload, not per block. When it fires, it checks how long it has
// been quiet. If that is too short, it re-arms for the remainder: with idleMs 400 and the last
// block 150 ms ago, it fires again in 250 ms. idleMs is read at each firing, so an "idle" command
// takes effect during an upload.
FileChannel::FileChannel(Report r, QObject *parent)
    : QObject(parent)
    , report(std::move(r))
{
    idle.setSingleShot(true);
    connect(&idle, &QTimer::timeout, this, [this] {
        const qint64 quiet = sinceLastBlock.elapsed();
        if (quiet >= idleMs)
            endReceiving("idle");
        else
            idle.start(int(idleMs - quiet));
    });
}

// On a failed bind the socket is deleted and null is returned. Each bound socket, including
// alternative answer sockets, feeds readDatagrams, so requests arriving on it are handled too.
QUdpSocket *FileChannel::bindSocket(const QHostAddress &address, quint16 port)
{
    auto *s = new QUdpSocket(this);
    // Shared, so that an answer socket on a second address of this host can
    // take port 69 beside the one that listens on every address.
    if (!s->bind(address, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        delete s;
        return nullptr;
    }
    connect(s, &QUdpSocket::readyRead, this, [this, s] { readDatagrams(s); });
    return s;
}

// Answers go out from the listening socket until a "from" command changes answerSocket.
bool FileChannel::start()
{
    socket = bindSocket(QHostAddress(QHostAddress::AnyIPv4), FilePort);
    answerSocket = socket;
    if (socket)
        report({{"event", "fileready"}, {"port", FilePort}});
    return socket != nullptr;
}

// Each datagram is taken up to 2048 bytes. The sender is rebuilt from its IPv4 value so that the
// equality checks in handle compare it to recvFrom and serveTo in the same form.
void FileChannel::readDatagrams(QUdpSocket *from)
{
    while (from->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = from->receiveDatagram(2048);
        if (!datagram.isValid())
            continue;
        const QHostAddress sender(datagram.senderAddress().toIPv4Address());
        const quint16 port = quint16(datagram.senderPort());
        const QByteArray d = datagram.data();
        // Traced datagrams too short for an opcode or a block number report -1 in those fields.
        if (trace)
            report({{"event", "filerx"},
                    {"op", d.size() >= 2 ? be16(d, 0) : -1},
                    {"block", d.size() >= 4 ? be16(d, 2) : -1},
                    {"len", d.size()},
                    {"from", sender.toString()},
                    {"port", port},
                    {"on", from->localPort()}});
        // silent still lets trace report, but nothing is answered. Under two bytes there is no
        // opcode to dispatch.
        if (!silent && d.size() >= 2)
            handle(sender, port, d);
    }
}

// The socket is captured when send is called, so a later "from" command does not redirect answers
// already delayed. The socket is also the timer's context, so deleting it drops them.
void FileChannel::send(const QByteArray &d, const QHostAddress &to, quint16 port)
{
    if (delayMs <= 0) {
        answerSocket->writeDatagram(d, to, port);
        return;
    }
    // Timers of equal interval fire in the order they were started, so
    // delayed answers keep their order.
    QUdpSocket *through = answerSocket;
    QTimer::singleShot(delayMs, through, [through, d, to, port] { through->writeDatagram(d, to, port); });
}

void FileChannel::handle(const QHostAddress &from, quint16 port, const QByteArray &d)
{
    // Dispatches on the opcode. The file name in a read request is not looked at: any name gets
    // the copy.
    switch (be16(d, 0)) {
    case Rrq:
        // A read request first ends any running upload as "superseded", then starts serving to
        // this sender and port.
        if (receiving)
            endReceiving("superseded");
        startServing(from, port);
        return;
    // With ignoreWrites set, the request gets no answer and nothing running is ended. Otherwise, a
    // copy being served is ended as incomplete.
    case Wrq: {
        if (ignoreWrites)
            return;
        if (serving)
            endServing(false);
        if (receiving)
            endReceiving("superseded");
        // A request that is only the opcode gives NUL as the initial, which remoteName refuses.
        startReceiving(from, port, d.size() > 2 ? d.at(2) : '\0');
        return;
    }
    // DATA counts only from the exact address and port that made the write request. Any other DATA
    // is dropped without an answer.
    case Data:
        if (receiving && d.size() >= 4 && from == recvFrom && port == recvPort)
            receivingData(be16(d, 2), d.mid(4));
        return;
    // ACKs likewise count only from the address and port that made the read request.
    case Ack:
        if (serving && d.size() >= 4 && from == serveTo && port == servePort)
            servingAck(be16(d, 2));
        return;
    default:
        return;
    }
}

// ---- Serving the copy ----

QByteArray FileChannel::wireCopy() const
{
    // Eight zero bytes come first, so the CRC below is computed with its own field zero.
    QByteArray wire(HeaderSize, '\0');
    wire.append(copy);
    // The length field counts the header, the copy and the claimed extra. For example, a 1000-byte
    // copy with claim 24 gives 1032. The field is set before the CRC and the cut, so both still
    // cover the bytes that cut leaves out.
    putBe32(wire, 4, quint32(wire.size() + claim));
    quint32 crc = zcrc(wire);
    // Flips the lowest bit of the CRC.
    if (corrupt)
        crc ^= 0x00000001u;
    // The sentinel replaces the CRC even when corrupt is set.
    if (ending == Ending::Sentinel || sentinel)
        crc = crcSentinel;
    putBe32(wire, 0, crc);
    // The cut is capped at the copy's size, so the header always survives. With a 1000-byte copy,
    // "cut 5000" sends only the 8 header bytes.
    wire.chop(qMin(cut, int(copy.size())));
    // Pads to whole blocks; for example, 1008 bytes become 1024. A size already a multiple of 512
    // gets no padding.
    if (ending == Ending::Padded && wire.size() % Block)
        wire.append(QByteArray(Block - wire.size() % Block, '\0'));
    return wire;
}

// Serving restarts from block 1 for every read request, even one from the same peer.
void FileChannel::startServing(const QHostAddress &to, quint16 port)
{
    if (serving)
        endServing(false);
    serving = true;
    serveTo = to;
    servePort = port;
    serveBytes = wireCopy();
    // Whole blocks, then one shorter DATA: empty when padded, the rest otherwise.
    serveBlocks = serveBytes.size() / Block + 1;
    lastSent = 0;
    // Block 1 goes out at once. Later blocks go out only from servingAck.
    sendBlock(1);
}

// `index` counts from 1 without wrapping: a copy of more than 65535 blocks
// goes on with block number 0 after 65535.
void FileChannel::sendBlock(int index)
{
    // Every block but the last takes 512 bytes at its offset. The last takes whatever remains,
    // which may be nothing.
    const qint64 at = qint64(index - 1) * Block;
    const QByteArray payload = index < serveBlocks ? serveBytes.mid(int(at), Block) : serveBytes.mid(int(at));
    // Block numbers wrap after 65535 to 0; for example, index 65537 goes out as block 1.
    const quint16 block = quint16(index);
    lastSent = index;
    // A lost block is still recorded in lastSent. Nothing here resends it, because servingAck
    // answers only the ACK of lastSent. If the lost block is the final one, serving still ends as
    // complete.
    if (loseBlock == block) {
        loseBlock = -1;
        report({{"event", "filelost"}, {"block", block}, {"direction", "sent"}});
    } else {
        const QByteArray d = frame(Data, block, payload);
        send(d, serveTo, servePort);
        // The second copy is sent through the same delay path, right after the first.
        if (repeatBlock == block) {
            repeatBlock = -1;
            send(d, serveTo, servePort);
        }
    }
    // Nobody acknowledges the shorter DATA that ends the copy.
    if (index == serveBlocks)
        endServing(true);
}

// Block numbers are compared in their low 16 bits, matching what sendBlock put on the wire.
void FileChannel::servingAck(quint16 block)
{
    // Lock-step: only the ACK of the block just sent moves on; a repeated one
    // is ignored.
    if (block == quint16(lastSent) && lastSent < serveBlocks)
        sendBlock(lastSent + 1);
}

// serveBytes and lastSent are left as they are, so the report shows how far the copy got. "blocks"
// counts blocks sent, the lost one included.
void FileChannel::endServing(bool complete)
{
    serving = false;
    if (complete)
        ++served;
    report({{"event", "served"},
            {"complete", complete},
            {"to", serveTo.toString()},
            {"port", servePort},
            {"blocks", lastSent},
            {"bytes", serveBytes.size()}});
}

// ---- Receiving an upload ----

void FileChannel::startReceiving(const QHostAddress &from, quint16 port, char initial)
{
    // A refused request gets no answer at all. handle has already ended whatever was running.
    if (remoteName(initial).isEmpty()) {
        report({{"event", "refused"}, {"initial", QString(QLatin1Char(initial))}, {"from", from.toString()}});
        return;
    }
    receiving = true;
    recvFrom = from;
    recvPort = port;
    recvInitial = initial;
    recvBytes.clear();
    recvCount = 0;
    duplicates = 0;
    // ACK 0 asks for block 1. Like every answer, it goes out through send, so the delay applies.
    send(frame(Ack, 0), from, port);
    sinceLastBlock.start();
    idle.start(idleMs);
}

// Block numbers are compared in 16 bits. After 65535 blocks taken, the next one expected is 0.
void FileChannel::receivingData(quint16 block, const QByteArray &payload)
{
    // Example: with 3 blocks taken, a second block 3 is acknowledged again, counted, and not
    // appended. Before any block is taken, a block 0 is not treated as a repeat.
    if (recvCount > 0 && block == quint16(recvCount)) {
        // Our ACK was lost or late: acknowledge again, keep nothing twice.
        ++duplicates;
        send(frame(Ack, block), recvFrom, recvPort);
        sinceLastBlock.start();
        return;
    }
    // A block that is neither the next one nor a repeat is dropped silently, and the quiet time
    // keeps running.
    if (block != quint16(recvCount + 1))
        return;
    // The block counts as lost: no ACK is sent and nothing is kept. The quiet time restarts, so
    // the sender's retransmission is awaited instead of the idle ending.
    if (loseBlock == block) {
        loseBlock = -1;
        report({{"event", "filelost"}, {"block", block}, {"direction", "received"}});
        sinceLastBlock.start();
        return;
    }
    recvBytes.append(payload);
    ++recvCount;
    const QByteArray ack = frame(Ack, block);
    send(ack, recvFrom, recvPort);
    if (repeatBlock == block) {
        repeatBlock = -1;
        send(ack, recvFrom, recvPort);
    }
    // A short block ends any upload. A database upload also ends once the bytes taken reach the
    // header's length field; for example, a length of 1008 ends it after block 2, when 1024 bytes
    // are held. In both cases the ACK has already gone out.
    if (payload.size() < Block)
        endReceiving("short");
    else if (recvInitial == 'b' && recvBytes.size() >= HeaderSize && quint32(recvBytes.size()) >= be32(recvBytes, 4))
        endReceiving("length");
    else
        sinceLastBlock.start(); // the idle timer looks at this when it fires
}

// The guard makes a late idle timeout, or a second end, do nothing. The bytes are kept in
// lastReceived for "save".
void FileChannel::endReceiving(const char *how)
{
    if (!receiving)
        return;
    receiving = false;
    idle.stop();
    ++uploads;
    lastReceived = recvBytes;
    QJsonObject o{{"event", "received"},
                  {"name", remoteName(recvInitial)},
                  {"initial", QString(QLatin1Char(recvInitial))},
                  {"length", recvBytes.size()},
                  {"blocks", recvCount},
                  {"duplicates", duplicates},
                  {"ended", QString::fromLatin1(how)},
                  {"from", recvFrom.toString()},
                  {"sha256", sha256(recvBytes)}};
    // Only database uploads get the header check.
    if (recvInitial == 'b') {
        bool crcOk = false;
        // crcOk needs the length field to equal the bytes received exactly, so a padded upload
        // reports false. It also needs the CRC, computed with its own field zeroed, to match. The
        // fields are stored as doubles because a quint32 does not fit a JSON int.
        if (recvBytes.size() >= HeaderSize) {
            const quint32 field = be32(recvBytes, 0);
            const quint32 length = be32(recvBytes, 4);
            QByteArray zeroed = recvBytes;
            putBe32(zeroed, 0, 0);
            crcOk = length == quint32(recvBytes.size()) && zcrc(zeroed) == field;
            o.insert("headerCrc", double(field));
            o.insert("headerLength", double(length));
            o.insert("contentSha256", sha256(recvBytes.mid(HeaderSize)));
        }
        o.insert("crcOk", crcOk);
    }
    report(o);
}

// ---- Commands ----

QJsonObject FileChannel::status() const
{
    // The names are in the order of the Ending enum.
    static const char *const endings[] = {"padded", "unpadded", "sentinel"};
    return {{"event", "filestatus"},
            {"copyLength", copy.size()},
            {"ending", endings[int(ending)]},
            {"sentinel", sentinel},
            {"cut", cut},
            {"claim", claim},
            {"corrupt", corrupt},
            {"silent", silent},
            {"ignoreWrites", ignoreWrites},
            {"serving", serving},
            {"receiving", receiving},
            {"served", served},
            {"uploads", uploads},
            {"lastReceivedLength", lastReceived.size()},
            {"answerPort", answerSocket ? answerSocket->localPort() : 0},
            {"answerHost", answerSocket ? answerSocket->localAddress().toString() : QString()}};
}

// Returns an empty string on success. A wrong word count falls through to "unknown file command".
QString FileChannel::command(const QString &line)
{
    const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (w.isEmpty())
        return QStringLiteral("empty file command");
    const QString &c = w.at(0);
    // A missing word reads as an empty string and fails, as do negative values.
    const auto number = [&](int i, int &out) {
        bool ok = false;
        out = w.value(i).toInt(&ok);
        return ok && out >= 0;
    };

    // The file is read once, at command time. Later edits to it are not seen until the next
    // "serve". "none" leaves an empty copy, which is still served as the bare 8-byte header.
    if (c == QLatin1String("serve") && w.size() == 2) {
        if (w.at(1) == QLatin1String("none")) {
            copy.clear();
            return QString();
        }
        QFile f(w.at(1));
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read ") + w.at(1);
        copy = f.readAll();
        return QString();
    }
    if (c == QLatin1String("end") && w.size() == 2) {
        if (w.at(1) == QLatin1String("padded"))
            ending = Ending::Padded;
        else if (w.at(1) == QLatin1String("unpadded"))
            ending = Ending::Unpadded;
        else if (w.at(1) == QLatin1String("sentinel"))
            ending = Ending::Sentinel;
        else
            return QStringLiteral("end padded|unpadded|sentinel");
        return QString();
    }
    if (c == QLatin1String("sentinel") && w.size() == 2)
        return parseOnOff(w.at(1), sentinel) ? QString() : QStringLiteral("sentinel on|off");
    // Takes effect from the next read request, since wireCopy runs in startServing. The same holds
    // for claim, corrupt, sentinel and end.
    if (c == QLatin1String("cut") && w.size() == 2) {
        int bytes = 0;
        if (!number(1, bytes))
            return QStringLiteral("cut BYTES");
        cut = bytes;
        return QString();
    }
    if (c == QLatin1String("claim") && w.size() == 2) {
        int bytes = 0;
        if (!number(1, bytes))
            return QStringLiteral("claim BYTES");
        claim = bytes;
        return QString();
    }
    if (c == QLatin1String("corrupt") && w.size() == 2)
        return parseOnOff(w.at(1), corrupt) ? QString() : QStringLiteral("corrupt on|off");
    if (c == QLatin1String("writes") && w.size() == 2) {
        if (w.at(1) == QLatin1String("take"))
            ignoreWrites = false;
        else if (w.at(1) == QLatin1String("ignore"))
            ignoreWrites = true;
        else
            return QStringLiteral("writes take|ignore");
        return QString();
    }
    if (c == QLatin1String("silent") && w.size() == 2)
        return parseOnOff(w.at(1), silent) ? QString() : QStringLiteral("silent on|off");
    if (c == QLatin1String("trace") && w.size() == 2)
        return parseOnOff(w.at(1), trace) ? QString() : QStringLiteral("trace on|off");
    // Each is armed for one block only and cleared once used. The same number covers both serving
    // and receiving, whichever meets that block first.
    if ((c == QLatin1String("lose") || c == QLatin1String("repeat")) && w.size() == 2) {
        int block = 0;
        // Block 0 is the one after 65535 in a copy that long.
        if (!number(1, block) || block > 0xFFFF)
            return c + QStringLiteral(" BLOCK (0 to 65535)");
        (c == QLatin1String("lose") ? loseBlock : repeatBlock) = block;
        return QString();
    }
    // Zero is refused, so a gap is always needed before the idle ending.
    if (c == QLatin1String("idle") && w.size() == 2) {
        int ms = 0;
        if (!number(1, ms) || ms < 1)
            return QStringLiteral("idle MS");
        idleMs = ms;
        return QString();
    }
    // Zero sends answers at once, without a timer.
    if (c == QLatin1String("delay") && w.size() == 2) {
        int ms = 0;
        if (!number(1, ms))
            return QStringLiteral("delay MS");
        delayMs = ms;
        return QString();
    }
    // Chooses the socket answers leave from. A new "port" or "host" socket is bound each time,
    // even for a port given before.
    if (c == QLatin1String("from") && w.size() >= 2) {
        QUdpSocket *next = nullptr;
        if (w.at(1) == QLatin1String("normal") && w.size() == 2) {
            next = socket;
        } else if (w.at(1) == QLatin1String("port") && w.size() == 3) {
            int port = 0;
            if (!number(2, port) || port < 1 || port > 0xFFFF || port == FilePort)
                return QStringLiteral("from port N (not 69)");
            next = bindSocket(QHostAddress(QHostAddress::AnyIPv4), quint16(port));
        } else if (w.at(1) == QLatin1String("host") && w.size() == 3) {
            QHostAddress a;
            if (!a.setAddress(w.at(2)) || a.protocol() != QAbstractSocket::IPv4Protocol)
                return QStringLiteral("from host A.B.C.D");
            next = bindSocket(a, FilePort);
        } else {
            return QStringLiteral("from normal|port N|host A.B.C.D");
        }
        if (!next)
            return QStringLiteral("cannot bind ") + w.mid(1).join(QLatin1Char(' '));
        // The previous answer socket is deleted later, unless it is the listening socket or the
        // one just chosen. Answers still delayed on it are then dropped.
        if (answerSocket != socket && answerSocket != next)
            answerSocket->deleteLater();
        answerSocket = next;
        return QString();
    }
    // Writes the last finished upload. It is empty when none has ended yet.
    if (c == QLatin1String("save") && w.size() == 2) {
        QFile f(w.at(1));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(lastReceived) != lastReceived.size())
            return QStringLiteral("cannot write ") + w.at(1);
        return QString();
    }
    if (c == QLatin1String("status") && w.size() == 1) {
        report(status());
        return QString();
    }
    return QStringLiteral("unknown file command");
}
