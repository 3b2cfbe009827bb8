#include "labcontrol/crc32.h"

#include <zlib.h>

#include <limits>

namespace {

// zlib's function has the same name as ours; a pointer of its exact type
// keeps the two apart.
uLong (*const zlibCrc32)(uLong, const Bytef *, uInt) = &::crc32;

// zlib takes the length as an unsigned int.
constexpr std::size_t largestPiece = std::numeric_limits<uInt>::max();

} // namespace

quint32 crc32(quint32 crc, const void *buffer, std::size_t length)
{
    // Given no bytes, zlib answers its start value rather than the running
    // value it was handed.
    if (length == 0)
        return crc;
    const auto *p = static_cast<const Bytef *>(buffer);
    uLong c = crc;
    while (length > 0) {
        const std::size_t piece = length < largestPiece ? length : largestPiece;
        c = zlibCrc32(c, p, uInt(piece));
        p += piece;
        length -= piece;
    }
    return quint32(c);
}
