#pragma once

#include <QtGlobal>

#include <cstddef>

// The reflected CRC-32 of IEEE 802.3 (polynomial 0xEDB88320, register inverted
// before and after), computed by zlib's crc32. `crc` is the running
// value of what came before, 0 to start, so a buffer may be fed in pieces:
//   crc32(crc32(0, a, n), b, m) == crc32(0, a followed by b, n + m)
// A null buffer is allowed when length is 0.
quint32 crc32(quint32 crc, const void *buffer, std::size_t length);
