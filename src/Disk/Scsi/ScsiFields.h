// Big-endian fields of SCSI command blocks and data, and the device types
// read and written as blocks.
#pragma once

#include <cstdint>

namespace Tovra::Disk {

inline std::uint16_t readBigEndian16(const std::uint8_t* bytes) noexcept
{
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

inline std::uint32_t readBigEndian24(const std::uint8_t* bytes) noexcept
{
    return (static_cast<std::uint32_t>(bytes[0]) << 16) | (bytes[1] << 8) | bytes[2];
}

inline std::uint32_t readBigEndian32(const std::uint8_t* bytes) noexcept
{
    return (static_cast<std::uint32_t>(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
}

inline std::uint64_t readBigEndian64(const std::uint8_t* bytes) noexcept
{
    return (static_cast<std::uint64_t>(readBigEndian32(bytes)) << 32) | readBigEndian32(bytes + 4);
}

inline void writeBigEndian16(std::uint8_t* bytes, std::uint16_t value) noexcept
{
    bytes[0] = static_cast<std::uint8_t>(value >> 8);
    bytes[1] = static_cast<std::uint8_t>(value);
}

inline void writeBigEndian24(std::uint8_t* bytes, std::uint32_t value) noexcept
{
    bytes[0] = static_cast<std::uint8_t>(value >> 16);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
    bytes[2] = static_cast<std::uint8_t>(value);
}

inline void writeBigEndian32(std::uint8_t* bytes, std::uint32_t value) noexcept
{
    writeBigEndian16(bytes, static_cast<std::uint16_t>(value >> 16));
    writeBigEndian16(bytes + 2, static_cast<std::uint16_t>(value));
}

inline void writeBigEndian64(std::uint8_t* bytes, std::uint64_t value) noexcept
{
    writeBigEndian32(bytes, static_cast<std::uint32_t>(value >> 32));
    writeBigEndian32(bytes + 4, static_cast<std::uint32_t>(value));
}

// Direct-access, write-once, optical memory and simplified direct-access
// devices.
inline bool isDirectAccessDeviceType(std::uint32_t type) noexcept
{
    return type == 0 || type == 4 || type == 7 || type == 14;
}

} // namespace Tovra::Disk
