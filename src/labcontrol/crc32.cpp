#include "labcontrol/crc32.h"

#include <QtEndian>

#include <array>
#include <cstring>

namespace {

// Slicing by 16: table k gives the CRC contribution of a byte followed by k
// zero bytes, so sixteen input bytes are folded with sixteen independent
// lookups instead of a chain of sixteen dependent ones.
constexpr int sliceCount = 16;
using CrcTables = std::array<std::array<quint32, 256>, sliceCount>;

constexpr CrcTables makeTables()
{
    CrcTables t{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][n] = c;
    }
    for (quint32 n = 0; n < 256; ++n)
        for (int k = 1; k < sliceCount; ++k)
            t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFFu];
    return t;
}

constexpr CrcTables tables = makeTables();
static_assert(tables[0][1] == 0x77073096u, "CRC-32 table");
static_assert(tables[0][255] == 0x2D02EF8Du, "CRC-32 table");

inline quint32 loadLittleEndian32(const unsigned char *p)
{
    quint32 v;
    std::memcpy(&v, p, sizeof v);
    return qFromLittleEndian(v);
}

inline quint32 fold4(quint32 word, int firstTable)
{
    return tables[firstTable][word & 0xFFu] ^ tables[firstTable - 1][(word >> 8) & 0xFFu]
           ^ tables[firstTable - 2][(word >> 16) & 0xFFu] ^ tables[firstTable - 3][word >> 24];
}

} // namespace

quint32 crc32(quint32 crc, const void *buffer, std::size_t length)
{
    const auto *p = static_cast<const unsigned char *>(buffer);
    quint32 c = ~crc;

    while (length >= 16) {
        const quint32 w0 = loadLittleEndian32(p) ^ c;
        const quint32 w1 = loadLittleEndian32(p + 4);
        const quint32 w2 = loadLittleEndian32(p + 8);
        const quint32 w3 = loadLittleEndian32(p + 12);
        c = fold4(w0, 15) ^ fold4(w1, 11) ^ fold4(w2, 7) ^ fold4(w3, 3);
        p += 16;
        length -= 16;
    }
    while (length--)
        c = (c >> 8) ^ tables[0][(c ^ *p++) & 0xFFu];

    return ~c;
}
