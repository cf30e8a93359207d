// The private header of a Windows dynamic disk ("PRIVHEAD"): its validity
// test and the fields the disk layer uses. Numbers are big-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra::Disk {

inline constexpr std::size_t kDynamicDiskHeaderSize = 391;

// Magic, checksum (byte sum with the field as zero), the value at 10Fh and
// the sizes and search count at least 1.
bool isPrivateHeader(const std::uint8_t* block, std::size_t length);

// A table of contents ("TOCBLOCK") with a matching checksum.
bool isTableOfContentsBlock(const std::uint8_t* block, std::size_t length);

inline constexpr std::size_t kVolumeManagerDatabaseHeaderSize = 197;

// A volume manager database header ("VMDB") of a block of length bytes: the
// end sequence number, the slot size and the first slot offset not 0, the
// offset not past the block. Null when it is one, else why not.
const char* volumeManagerDatabaseHeaderFault(const std::uint8_t* block, std::size_t length);
inline bool isVolumeManagerDatabaseHeader(const std::uint8_t* block, std::size_t length)
{
    return volumeManagerDatabaseHeaderFault(block, length) == nullptr;
}

// A record slot ("VBLK") of slotSize bytes.
bool isRecordBlock(const std::uint8_t* slot, std::size_t slotSize);

// The first kDynamicDiskHeaderSize bytes of a private header.
struct DynamicDiskHeader {
    std::array<std::uint8_t, kDynamicDiskHeaderSize> headerBytes{};
};

// The fields of a header block of at least kDynamicDiskHeaderSize bytes.
struct DynamicDiskHeaderFields {
    std::string diskId; // from 30h up to the first zero byte, at most 64
    std::uint64_t dataStart = 0;
    std::uint64_t dataSize = 0;
    std::uint64_t databaseStart = 0;
    std::uint64_t databaseSize = 0;
    std::uint64_t searchCount = 0;
};

DynamicDiskHeaderFields readPrivateHeader(const std::uint8_t* header);

// The byte sum of a block with the 4-byte field at checksumOffset as zero.
std::uint32_t byteSumChecksum(const std::uint8_t* block, std::size_t length, std::size_t checksumOffset);

} // namespace Tovra::Disk
