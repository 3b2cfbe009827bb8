#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>

// A 32-bit unsigned integer stored big-endian with byte alignment, so a
// record made of them has the wire layout in memory and can be sent and
// received byte for byte. Reading and writing convert at that moment.
class BeU32
{
public:
    constexpr BeU32() = default;
    BeU32(quint32 v) { *this = v; }

    BeU32 &operator=(quint32 v)
    {
        b[0] = quint8(v >> 24);
        b[1] = quint8(v >> 16);
        b[2] = quint8(v >> 8);
        b[3] = quint8(v);
        return *this;
    }
    operator quint32() const
    {
        return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
    }
    BeU32 &operator|=(quint32 v) { return *this = quint32(*this) | v; }
    BeU32 &operator&=(quint32 v) { return *this = quint32(*this) & v; }

private:
    quint8 b[4] = {0, 0, 0, 0};
};

// The whole lab state as exchanged with the Teacher Unit on UDP port 8080,
// the same layout in both directions: 862 bytes, big-endian, no padding.
struct StatePacket
{
    static constexpr int Size = 862;
    static constexpr int RoutingRows = 33;  // stations 1..32, then the teacher
    static constexpr int RoutingWords = 3;  // sources 0..65, 32 to a word
    using RoutingMatrix = BeU32[RoutingRows][RoutingWords];

    char tag[4];
    BeU32 reserved;
    BeU32 sequence;
    BeU32 takeoverRequest;
    BeU32 peerAddress;
    BeU32 headsetVolume;
    BeU32 roomVolume;
    BeU32 recordVolume;
    BeU32 classSplit;
    RoutingMatrix routingA;
    RoutingMatrix routingB;
    BeU32 callMask;
    BeU32 onlineMask;
    quint8 firmwareVersion[4];
    quint8 teacherTalk;
    quint8 microphoneGain;
    quint8 soundSelect;
    quint8 spare;
    BeU32 fromConsole;
    BeU32 micMask0;
    BeU32 micMask1;
    quint8 tuMacAddress[6];

    StatePacket();

    int soundIndex() const { return soundSelect & 0x7F; }
    void setSoundIndex(int v) { soundSelect = quint8((soundSelect & 0x80) | (v & 0x7F)); }
    bool isLocked() const { return (soundSelect & 0x80) != 0; }
    void setLocked(bool locked) { soundSelect = quint8(locked ? (soundSelect | 0x80) : (soundSelect & 0x7F)); }

    const char *data() const { return reinterpret_cast<const char *>(this); }
    char *data() { return reinterpret_cast<char *>(this); }
    QByteArray toByteArray() const { return QByteArray(data(), Size); }

    // Copies a received datagram; false (and the packet untouched) unless it
    // is exactly one packet long.
    bool assign(const char *bytes, qint64 length);
};

static_assert(sizeof(StatePacket) == StatePacket::Size, "the datagram has no padding");
static_assert(alignof(StatePacket) == 1, "the datagram is byte-aligned");
static_assert(offsetof(StatePacket, routingA) == 36, "routingA offset");
static_assert(offsetof(StatePacket, routingB) == 432, "routingB offset");
static_assert(offsetof(StatePacket, callMask) == 828, "callMask offset");
static_assert(offsetof(StatePacket, teacherTalk) == 840, "teacherTalk offset");
static_assert(offsetof(StatePacket, fromConsole) == 844, "fromConsole offset");
static_assert(offsetof(StatePacket, tuMacAddress) == 856, "tuMacAddress offset");
