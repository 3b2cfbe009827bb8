#pragma once

// The file channel to the Teacher Unit's UDP port 69, as bytes: requests, DATA
// blocks, ACKs and the CRC-32 and length header of database files. Nothing here
// touches a socket. The simulated unit builds its own datagrams and shares
// only the agreed sentinel, so a layout mistake on either side shows.
//
//   read request   00 01 00
//   write request  00 02 <low byte of the remote name's first character> 00
//   DATA           00 03 <block, uint16> <0 to 512 file bytes>
//   ACK            00 04 <block, uint16>
//
// Every number is big-endian. There is no error packet.

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QtGlobal>

constexpr quint16 transferPort = 69;
constexpr int transferBlockSize = 512;
constexpr int transferFramePrefixSize = 4;                       // opcode and block number
constexpr int fullDataFrameSize = transferFramePrefixSize + transferBlockSize; // 516
constexpr int transferHeaderSize = 8;
// The receive buffer: longer datagrams are cut here.
constexpr int maxTransferDatagramSize = 1600;

// Put by the unit in the CRC field of a database file instead of the CRC: the
// console then takes the copy without a CRC check, as the bytes the length
// field counts when they all arrived, as the bytes that arrived when fewer
// did. Whether those bytes are a whole database is for the checks of the
// copy to judge. The unit's firmware knows the same value ("SENT").
constexpr quint32 crcSentinel = 0x53454E54u;

// Remote names; a write request carries only their first letter.
inline QString remoteDatabaseName() { return QStringLiteral("backup.db"); }
inline QString remoteFirmwareName() { return QStringLiteral("firmware-tu.bin"); }

enum class TransferOpcode : quint16 {
    ReadRequest = 1,
    WriteRequest = 2,
    Data = 3,
    Ack = 4,
};

QByteArray readRequestFrame();
// An empty name gives a zero name byte.
QByteArray writeRequestFrame(const QString &remoteName);
// At most transferBlockSize bytes of the payload are taken.
QByteArray dataFrame(quint16 block, const char *payload, int size);
QByteArray dataFrame(quint16 block, const QByteArray &payload);
QByteArray ackFrame(quint16 block);

// A received datagram, read as the console's zero-filled receive buffer sees
// it: bytes missing from a short datagram read as zero.
struct TransferFrame
{
    quint16 opcode = 0;
    quint16 block = 0;        // DATA and ACK: bytes 2 and 3
    char remoteInitial = 0;   // write request: byte 2
    QByteArray payload;       // DATA: everything after the block number
    int size = 0;             // datagram length, at most maxTransferDatagramSize

    bool is(TransferOpcode op) const { return opcode == quint16(op); }
    // Only a DATA of exactly 516 bytes is a block; any other DATA ends a download.
    bool isFullData() const { return is(TransferOpcode::Data) && size == fullDataFrameSize; }
};

TransferFrame parseTransferFrame(const QByteArray &datagram);

// Only datagrams from the paired unit's own port 69 belong to a transfer.
// An unpaired console (null or 0.0.0.0 unit address) accepts none.
bool isFromUnitTransferPort(const QHostAddress &unit, const QHostAddress &sender, quint16 senderPort);

// The 8 bytes in front of a database file, both directions.
//   offset 0: CRC-32 of header and file, computed with this field zero
//   offset 4: total length in bytes, header included
struct TransferHeader
{
    quint32 crc = 0;
    quint32 length = 0;
};

// Reads the first 8 bytes; fields beyond a shorter array read as zero.
TransferHeader readTransferHeader(const QByteArray &bytes);
// Overwrites the first 8 bytes; `bytes` must hold at least 8.
void writeTransferHeader(QByteArray &bytes, const TransferHeader &header);

// Header followed by the file, the CRC computed over both with the CRC field
// zero. Empty for a file too long for the 32-bit length field.
QByteArray wrapDatabaseFile(const QByteArray &file);

enum class HeaderCheck {
    CrcMatches,       // the CRC over the first `length` bytes is right
    SentinelAccepted, // at least `length` bytes arrived, CRC field is crcSentinel
    SentinelShort,    // fewer bytes than `length` arrived, CRC field is crcSentinel:
                      // what arrived is taken
    TooShort,         // fewer than 8 bytes arrived
    LengthTooSmall,   // the length field does not even cover the header
    CrcMismatch,      // all bytes arrived but the CRC is wrong
    CutShort,         // fewer bytes than `length` arrived without the sentinel
    TooLarge,         // the copy grew beyond any sensible database size
};

bool isAccepted(HeaderCheck check);
const char *describeHeaderCheck(HeaderCheck check);

struct UnwrappedFile
{
    HeaderCheck check = HeaderCheck::TooShort;
    TransferHeader header;
    QByteArray content; // the file, when accepted; empty otherwise
    // The file as it arrived when it is refused: every byte its length field
    // counts under a wrong CRC, or the bytes that did arrive of a copy cut
    // short without the sentinel. Never placed, only kept (an owed copy
    // about to replace the unit's copy keeps what it can of it).
    QByteArray refusedContent;

    bool ok() const { return isAccepted(check); }
};

// Checks a received database transfer and takes the file out of it: exactly
// length - 8 bytes after the header, so the unit's padding to whole blocks
// falls away. A transfer shorter than its length field is accepted only
// under the sentinel, as every byte after the header that arrived; without
// it, it is cut short.
UnwrappedFile unwrapDatabaseFile(const QByteArray &received);

// DATA blocks an upload of `size` bytes sends (the last one may be short; a
// size that is a multiple of 512 ends with a full block, with no empty one).
int uploadBlockCount(qint64 size);
