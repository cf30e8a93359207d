// The image CRC-32: most-significant bit first, polynomial 0x04C11DB7, a
// caller-given start and no complement. Entry 0 of its table holds
// 0x04C11DB7, not 0, so a zero index byte gives a value of its own; images
// store values computed exactly this way. Not zlib's CRC-32.
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t kCrc32Polynomial = 0x04C11DB7u;

// Nothing to build: the table is constant. Kept for the callers' first use.
void initCrcTable();

// The CRC of length bytes continuing from the register value start; a
// length of 0 or less gives start.
std::uint32_t crc32Update(std::uint32_t start, const void* bytes, std::int32_t length);

// Entry i of the table (entry 0 = entry 1).
std::uint32_t crc32TableEntry(std::uint8_t index);

// A running CRC from 0; a disabled one stays 0.
class Crc32Accumulator {
public:
    explicit Crc32Accumulator(bool disabled) noexcept : mDisabled(disabled) {}
    void update(const void* bytes, std::int32_t length);
    std::uint32_t value() const noexcept { return mValue; }

private:
    std::uint32_t mValue = 0;
    bool mDisabled;
};

} // namespace Tovra
