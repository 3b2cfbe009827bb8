#pragma once

#include <QByteArray>
#include <QString>

// The factory datagram that gives a Teacher Unit its MAC address: the six
// address bytes in the order typed, then the letters "PVTC". 10 bytes to UDP
// port 8083; the unit sends no reply.
namespace SetMacDatagram {

constexpr quint16 Port = 8083;
constexpr int Size = 10;

// The address block of the lab's maker: only addresses in it are ever sent.
// Four lower-case hex groups joined by colons; a build may give its own.
#ifdef CONSOLE_SETMAC_PREFIX
inline const char *const AddressPrefix = CONSOLE_SETMAC_PREFIX;
#else
inline const char *const AddressPrefix = "02:54:4f:35";
#endif

// Whether text (as the mask "HH:HH:HH:HH:HH:HH" gives it, either letter
// case) is a whole address inside the maker's block.
bool isAcceptedAddress(const QString &text);

// The datagram for an accepted address; empty for any other text.
QByteArray build(const QString &text);

} // namespace SetMacDatagram
