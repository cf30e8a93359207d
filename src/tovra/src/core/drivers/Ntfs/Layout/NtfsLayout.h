// Offsets of the little-endian fields of the NTFS structures the engine
// reads and writes (FILE and INDX record headers, attribute headers,
// attribute-list entries), and the signed and 48-bit readers.
#pragma once

#include "Core/ByteOrder.h"

#include <cstdint>
#include <cstring>

namespace Tovra::Ntfs {

inline std::int64_t lei64(const std::uint8_t* p)
{
    return static_cast<std::int64_t>(Core::loadLittleEndian64(p));
}
// 48-bit record number of a file reference.
inline std::int64_t le48(const std::uint8_t* p)
{
    return static_cast<std::int64_t>(Core::loadLittleEndian32(p)) |
           (static_cast<std::int64_t>(Core::loadLittleEndian16(p + 4)) << 32);
}

namespace FileRecord {
inline constexpr std::size_t signature = 0;
inline constexpr std::size_t usaOffset = 4;
inline constexpr std::size_t usaCount = 6;
inline constexpr std::size_t sequenceNumber = 0x10;
inline constexpr std::size_t firstAttribute = 0x14;
inline constexpr std::size_t flags = 0x16;
inline constexpr std::size_t bytesInUse = 0x18;
inline constexpr std::size_t bytesAllocated = 0x1C;
inline constexpr std::size_t baseReference = 0x20;
inline constexpr std::size_t baseSequence = 0x26;
inline constexpr std::size_t recordNumber = 0x2C;
inline constexpr std::uint16_t inUse = 0x1;
inline constexpr std::uint16_t isDirectory = 0x2;
} // namespace FileRecord

namespace Attr {
inline constexpr std::size_t type = 0;
inline constexpr std::size_t length = 4;
inline constexpr std::size_t nonResident = 8;
inline constexpr std::size_t nameLength = 9;
inline constexpr std::size_t nameOffset = 0x0A;
inline constexpr std::size_t flags = 0x0C;
inline constexpr std::size_t valueLength = 0x10;
inline constexpr std::size_t valueOffset = 0x14;
inline constexpr std::size_t lowestVcn = 0x10;
inline constexpr std::size_t lastVcn = 0x18;
inline constexpr std::size_t mappingPairsOffset = 0x20;
inline constexpr std::size_t allocatedSize = 0x28;
inline constexpr std::size_t dataSize = 0x30;
inline constexpr std::size_t initializedSize = 0x38;
inline constexpr std::size_t compressedSize = 0x40;
// The smallest headers the engine reads.
inline constexpr std::uint32_t residentHeader = 0x18;
inline constexpr std::uint32_t nonResidentHeader = 0x40;
inline constexpr std::uint16_t compressedFlags = 0x80FF;
} // namespace Attr

// Attribute type codes.
inline constexpr std::uint32_t AT_STANDARD_INFORMATION = 0x10;
inline constexpr std::uint32_t AT_ATTRIBUTE_LIST = 0x20;
inline constexpr std::uint32_t AT_FILE_NAME = 0x30;
inline constexpr std::uint32_t AT_VOLUME_NAME = 0x60;
inline constexpr std::uint32_t AT_VOLUME_INFORMATION = 0x70;
inline constexpr std::uint32_t AT_DATA = 0x80;
inline constexpr std::uint32_t AT_INDEX_ROOT = 0x90;
inline constexpr std::uint32_t AT_INDEX_ALLOCATION = 0xA0;
inline constexpr std::uint32_t AT_BITMAP = 0xB0;

// System files.
inline constexpr std::int64_t FILE_MFT = 0;
inline constexpr std::int64_t FILE_MFTMIRR = 1;
inline constexpr std::int64_t FILE_LOGFILE = 2;
inline constexpr std::int64_t FILE_VOLUME = 3;
inline constexpr std::int64_t FILE_ROOT = 5;
inline constexpr std::int64_t FILE_BITMAP = 6;
inline constexpr std::int64_t FILE_BOOT = 7;
inline constexpr std::int64_t FILE_BADCLUS = 8;

inline bool isAttrNonResident(const std::uint8_t* attr)
{
    return attr[Attr::nonResident] != 0;
}
// Compression or sparse flags.
inline bool ATTR_COMPRESSED(const std::uint8_t* attr)
{
    return (Core::loadLittleEndian16(attr + Attr::flags) & Attr::compressedFlags) != 0;
}
inline std::uint32_t attrLength(const std::uint8_t* attr)
{
    return Core::loadLittleEndian32(attr + Attr::length);
}
// Data size (non-resident) or value length (resident).
inline std::int64_t attrValueSize(const std::uint8_t* attr)
{
    return isAttrNonResident(attr) ? lei64(attr + Attr::dataSize) : Core::loadLittleEndian32(attr + Attr::valueLength);
}

inline bool hasSignature(const std::uint8_t* record, const char* signature)
{
    return std::memcmp(record, signature, 4) == 0;
}

} // namespace Tovra::Ntfs
