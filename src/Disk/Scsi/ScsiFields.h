// The 24-bit big-endian fields of SCSI command blocks and data (the others
// through Core/ByteOrder.h), and the device types read and written as blocks.
#pragma once

#include <cstdint>

namespace Tovra::Disk {

inline std::uint32_t readBigEndian24(const std::uint8_t* bytes) noexcept
{
    return (static_cast<std::uint32_t>(bytes[0]) << 16) | (bytes[1] << 8) | bytes[2];
}

inline void writeBigEndian24(std::uint8_t* bytes, std::uint32_t value) noexcept
{
    bytes[0] = static_cast<std::uint8_t>(value >> 16);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
    bytes[2] = static_cast<std::uint8_t>(value);
}

// Direct-access, write-once, optical memory and simplified direct-access
// devices.
inline bool isDirectAccessDeviceType(std::uint32_t type) noexcept
{
    return type == 0 || type == 4 || type == 7 || type == 14;
}

} // namespace Tovra::Disk
