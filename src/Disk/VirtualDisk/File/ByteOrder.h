// Fixed-width integers in on-disk byte order.
#pragma once

#include <cstdint>

namespace Tovra::Disk {

inline std::uint16_t loadBigEndian16(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint32_t loadBigEndian32(const std::uint8_t* p) noexcept
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

inline std::uint64_t loadBigEndian64(const std::uint8_t* p) noexcept
{
    return (std::uint64_t(loadBigEndian32(p)) << 32) | loadBigEndian32(p + 4);
}

inline void storeBigEndian16(std::uint8_t* p, std::uint16_t v) noexcept
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

inline void storeBigEndian32(std::uint8_t* p, std::uint32_t v) noexcept
{
    for (int i = 3; i >= 0; --i, v >>= 8)
        p[i] = static_cast<std::uint8_t>(v);
}

inline void storeBigEndian64(std::uint8_t* p, std::uint64_t v) noexcept
{
    storeBigEndian32(p, static_cast<std::uint32_t>(v >> 32));
    storeBigEndian32(p + 4, static_cast<std::uint32_t>(v));
}

inline std::uint16_t loadLittleEndian16(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t loadLittleEndian32(const std::uint8_t* p) noexcept
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

inline std::uint64_t loadLittleEndian64(const std::uint8_t* p) noexcept
{
    return std::uint64_t(loadLittleEndian32(p)) | (std::uint64_t(loadLittleEndian32(p + 4)) << 32);
}

inline void storeLittleEndian16(std::uint8_t* p, std::uint16_t v) noexcept
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void storeLittleEndian32(std::uint8_t* p, std::uint32_t v) noexcept
{
    for (int i = 0; i < 4; ++i, v >>= 8)
        p[i] = static_cast<std::uint8_t>(v);
}

inline void storeLittleEndian64(std::uint8_t* p, std::uint64_t v) noexcept
{
    storeLittleEndian32(p, static_cast<std::uint32_t>(v));
    storeLittleEndian32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

} // namespace Tovra::Disk
