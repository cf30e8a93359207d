// Little-endian integers of on-disk tables.
#pragma once

#include <cstdint>

namespace Tovra::Disk::LittleEndian {

inline std::uint32_t readU32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
           | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint64_t readU64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(readU32(p)) | static_cast<std::uint64_t>(readU32(p + 4)) << 32;
}

inline void writeU32(std::uint8_t* p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline void writeU64(std::uint8_t* p, std::uint64_t value)
{
    writeU32(p, static_cast<std::uint32_t>(value));
    writeU32(p + 4, static_cast<std::uint32_t>(value >> 32));
}

} // namespace Tovra::Disk::LittleEndian
