#include "TovraImageFile/TovraImageFileCommon/Crc32.h"

#include <array>

namespace Tovra {

namespace {

constexpr std::uint32_t byteSwap(std::uint32_t x)
{
    return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
}

constexpr std::uint32_t plainEntry(unsigned i)
{
    if (i == 0)
        return kCrc32Polynomial;
    std::uint32_t r = static_cast<std::uint32_t>(i) << 24;
    for (int bit = 0; bit < 8; ++bit)
        r = (r & 0x80000000u) != 0 ? (r << 1) ^ kCrc32Polynomial : r << 1;
    return r;
}

// Byte-swapped entries: the update runs on a byte-swapped register.
constexpr std::array<std::uint32_t, 256> makeSwappedTable()
{
    std::array<std::uint32_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i)
        table[i] = byteSwap(plainEntry(i));
    return table;
}

constexpr std::array<std::uint32_t, 256> kSwappedTable = makeSwappedTable();

} // namespace

void initCrcTable() {}

std::uint32_t crc32TableEntry(std::uint8_t index)
{
    return byteSwap(kSwappedTable[index]);
}

std::uint32_t crc32Update(std::uint32_t start, const void* bytes, std::int32_t length)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    std::uint32_t h = byteSwap(start);
    for (std::int32_t i = 0; i < length; ++i)
        h = (h >> 8) ^ kSwappedTable[(h & 0xFFu) ^ p[i]];
    return byteSwap(h);
}

void Crc32Accumulator::update(const void* bytes, std::int32_t length)
{
    if (!mDisabled)
        mValue = crc32Update(mValue, bytes, length);
}

} // namespace Tovra
