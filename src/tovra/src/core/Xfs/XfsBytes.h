// The XFS driver's byte access: big-endian fields of XFS metadata, and
// the little-endian fields of its image records.
#pragma once

#include <cstdint>

namespace Tovra::Xfs {

inline std::uint16_t be16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline std::uint64_t be64(const std::uint8_t* p)
{
    return (std::uint64_t{be32(p)} << 32) | be32(p + 4);
}

inline std::uint32_t getLe32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

inline std::uint64_t getLe64(const std::uint8_t* p)
{
    return std::uint64_t{getLe32(p)} | (std::uint64_t{getLe32(p + 4)} << 32);
}

inline void putLe32(std::uint8_t* p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void putLe64(std::uint8_t* p, std::uint64_t value)
{
    putLe32(p, static_cast<std::uint32_t>(value));
    putLe32(p + 4, static_cast<std::uint32_t>(value >> 32));
}

} // namespace Tovra::Xfs
