/*
 * Fills one shared 256-entry table on the first call of initCrc16Table; crc16Table only hands out
 * the pointer, so its entries are zero until that call.
 */
#include "tovra/src/core/format/ImageCodec/Crc16.h"

#include <mutex>

namespace Tovra {

namespace {

std::uint16_t gTable[256];
std::once_flag gBuilt;

} // namespace

std::uint16_t crc16TableEntry(std::uint8_t byte, std::uint16_t polynomial, std::uint16_t start)
{
    unsigned r = start;
    unsigned d = static_cast<unsigned>(byte) << 8;
    for (int bit = 0; bit < 8; ++bit) {
        // The top bits of data and remainder together decide whether the polynomial is folded in;
        // the mask keeps r within 16 bits.
        r = ((d ^ r) & 0x8000u) != 0 ? ((r << 1) ^ polynomial) & 0xFFFFu : (r << 1) & 0xFFFFu;
        d <<= 1;
    }
    return static_cast<std::uint16_t>(r);
}

void initCrc16Table()
{
    // Scrambling runs on the compression workers too: built once, then only read.
    std::call_once(gBuilt, [] {
        for (unsigned i = 0; i < 256; ++i)
            gTable[i] = crc16TableEntry(static_cast<std::uint8_t>(i), kCrc16Polynomial, CRC16_TABLE_START);
    });
}

const std::uint16_t* crc16Table()
{
    return gTable;
}

} // namespace Tovra
