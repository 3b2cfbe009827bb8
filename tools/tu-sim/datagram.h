#pragma once

// The state datagram as the unit sees it: 862 bytes, big-endian, addressed
// by byte offset. Written apart from the console's own record on purpose, so
// a layout mistake on one side shows up as a failing test.

#include <QByteArray>
#include <QtGlobal>

namespace dg {

constexpr int Size = 862;

constexpr int Tag = 0;
constexpr int Reserved = 4;
constexpr int Sequence = 8;
constexpr int TakeoverRequest = 12;
constexpr int PeerAddress = 16;
constexpr int HeadsetVolume = 20;
constexpr int RoomVolume = 24;
constexpr int RecordVolume = 28;
constexpr int ClassSplit = 32;
constexpr int RoutingA = 36;
constexpr int RoutingB = 432;
constexpr int RoutingBytes = 396; // 33 rows of three words
constexpr int CallMask = 828;
constexpr int OnlineMask = 832;
constexpr int FirmwareVersion = 836;
constexpr int TeacherTalk = 840;
constexpr int MicrophoneGain = 841;
constexpr int SoundSelect = 842;
constexpr int Spare = 843;
constexpr int FromConsole = 844;
constexpr int MicMask0 = 848;
constexpr int MicMask1 = 852;
constexpr int TuMacAddress = 856;

inline quint32 u32(const QByteArray &d, int at)
{
    const auto b = [&](int i) { return quint32(quint8(d.at(at + i))); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

inline void setU32(QByteArray &d, int at, quint32 v)
{
    d[at] = char(v >> 24);
    d[at + 1] = char(v >> 16);
    d[at + 2] = char(v >> 8);
    d[at + 3] = char(v);
}

inline quint8 u8(const QByteArray &d, int at)
{
    return quint8(d.at(at));
}

} // namespace dg
