// The VHD file's structures: the footer (also copied at the start of a
// dynamic disk), the dynamic-disk header and the block allocation table.
// Every number is big-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Tovra::Disk {

namespace Vhd {
constexpr std::size_t kSectorSize = 512;
constexpr std::size_t kFooterSize = 512;
constexpr std::size_t kDynamicHeaderSize = 1024;
constexpr std::size_t kFooterChecksumOffset = 64;
constexpr std::size_t kDynamicHeaderChecksumOffset = 36;
constexpr std::uint32_t kDiskTypeFixed = 2;
constexpr std::uint32_t kDiskTypeDynamic = 3;
constexpr std::uint32_t kDiskTypeDifferencing = 4;
constexpr std::uint32_t kUnusedBlock = 0xFFFFFFFFu;
constexpr std::uint64_t kNoDataOffset = 0xFFFFFFFFFFFFFFFFull;
constexpr std::uint32_t kDefaultBlockSize = 2u << 20;
// 65535 cylinders, 16 heads, 255 sectors: the largest geometry, which also
// tells readers to take the current size as the disk's size.
constexpr std::uint64_t kMaxGeometrySectors = 65535ull * 16 * 255;
} // namespace Vhd

struct VhdGeometry {
    std::uint16_t cylinders = 0;
    std::uint8_t heads = 0;
    std::uint8_t sectorsPerTrack = 0;

    std::uint64_t sectors() const noexcept { return std::uint64_t(cylinders) * heads * sectorsPerTrack; }
    bool operator==(const VhdGeometry&) const = default;
};

struct VhdFooter {
    std::uint32_t features = 2;
    std::uint32_t formatVersion = 0x00010000;
    std::uint64_t dataOffset = Vhd::kNoDataOffset;
    std::uint32_t timestamp = 0;
    std::array<std::uint8_t, 4> creatorApplication{};
    std::uint32_t creatorVersion = 0;
    std::uint32_t creatorHostOs = 0;
    std::uint64_t originalSize = 0;
    std::uint64_t currentSize = 0;
    VhdGeometry geometry;
    std::uint32_t diskType = 0;
    std::uint32_t checksum = 0;
    std::array<std::uint8_t, 16> uniqueId{};
    std::uint8_t savedState = 0;
};

struct VhdDynamicHeader {
    std::uint64_t dataOffset = Vhd::kNoDataOffset;
    std::uint64_t tableOffset = 0;
    std::uint32_t headerVersion = 0x00010000;
    std::uint32_t maxTableEntries = 0;
    std::uint32_t blockSize = Vhd::kDefaultBlockSize;
    std::uint32_t checksum = 0;
};

// Ones' complement of the byte sum, the checksum field counted as zeros.
std::uint32_t vhdChecksum(const std::uint8_t* data, std::size_t size, std::size_t checksumOffset) noexcept;

enum class VhdParseResult { ok, badCookie, badChecksum };

// Reads a footer (512 bytes) and tests its cookie and checksum.
VhdParseResult parseVhdFooter(const std::uint8_t* data, VhdFooter& footer) noexcept;
// Writes the footer with a fresh checksum (512 bytes).
void formatVhdFooter(const VhdFooter& footer, std::uint8_t* data) noexcept;
VhdParseResult parseVhdDynamicHeader(const std::uint8_t* data, VhdDynamicHeader& header) noexcept;
void formatVhdDynamicHeader(const VhdDynamicHeader& header, std::uint8_t* data) noexcept;

// The geometry for a disk of that many sectors, as the format computes it
// (the largest geometry from 65535 x 16 x 255 sectors on).
VhdGeometry vhdGeometryFor(std::uint64_t totalSectors) noexcept;

// Bytes of a block's sector bitmap, a whole number of sectors.
std::uint64_t vhdBitmapBytes(std::uint32_t blockSize) noexcept;

} // namespace Tovra::Disk
