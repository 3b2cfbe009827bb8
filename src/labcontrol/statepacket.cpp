/*
 * Zero-fills a new packet, and copies a datagram in only when it is exactly Size bytes long.
 */
#include "labcontrol/statepacket.h"

#include <cstring>

StatePacket::StatePacket()
{
    std::memset(static_cast<void *>(this), 0, sizeof(*this));
}

bool StatePacket::assign(const char *bytes, qint64 length)
{
    if (length != Size || !bytes)
        return false;
    std::memcpy(static_cast<void *>(this), bytes, Size);
    return true;
}
