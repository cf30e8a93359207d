// The older engine's fixed 296-byte description of a disk (little-endian),
// kept in memory and sent unchanged to a peer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra {

namespace Disk {
class DiskDrive;
}

struct DriveGeometryRecord {
    static constexpr std::size_t kSize = 296;
    static constexpr std::size_t kValid = 0;
    static constexpr std::size_t kCurrentEntry = 4;
    static constexpr std::size_t kEntries = 24;
    static constexpr std::size_t kEntrySize = 48;
    static constexpr std::size_t kRawTotalSectors = 208;
    static constexpr std::size_t kBiosSectors = 216;
    static constexpr std::size_t kDiskType = 224;
    static constexpr std::size_t kSerial = 228;
    static constexpr std::size_t kSerialSize = 20;
    static constexpr std::size_t kModel = 249;
    static constexpr std::size_t kModelSize = 40;
    // u32 bytes per sector of the disk, in the zeros after the entries; a
    // record without it (0) describes a disk of 512-byte sectors.
    static constexpr std::size_t kBytesPerSector = 120;
    // u32 1 when the disk takes no writes (attached read-only), after it;
    // 0 (a record without it too) for a writable disk.
    static constexpr std::size_t kReadOnly = 124;
    // Within an entry.
    static constexpr std::size_t kTotalSectors = 0;
    static constexpr std::size_t kSectorsPerTrack = 8;
    static constexpr std::size_t kHeads = 16;
    static constexpr std::size_t kCylinders = 24;

    std::array<std::uint8_t, kSize> bytes{};

    bool isValid() const noexcept { return bytes[kValid] == 1; }
    std::uint32_t currentEntry() const noexcept;
    // The current entry's field at offset (one of the entry offsets above).
    std::uint64_t entryField(std::size_t field) const noexcept;
    std::uint64_t entry1Field(std::size_t field) const noexcept;
    std::uint64_t rawTotalSectors() const noexcept;
    std::int64_t biosSectors() const noexcept;
    std::uint32_t diskType() const noexcept;
    // 512 or 4096: any other value is taken as 512.
    std::uint32_t bytesPerSector() const noexcept;
    bool readOnly() const noexcept;
    void setDiskType(std::uint32_t type) noexcept;
    std::string serialNumber() const;
    std::string modelNumber() const;

    // The record of the drive; a sector size other than 512 or 4096 leaves
    // it zero (not valid).
    static DriveGeometryRecord compute(Disk::DiskDrive& drive);
};

static_assert(sizeof(DriveGeometryRecord) == DriveGeometryRecord::kSize);

} // namespace Tovra
