// What a clone point keeps of its disk until the image's drive-data record
// is here: the fields the disk table fills and the partition list.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Tovra::Neighbours {

struct ImagePartitionRecord {
    bool bootable = false;
    std::uint8_t systemId = 0;
    std::uint64_t gflags = 0;
    std::int64_t firstSector = 0;
    std::int64_t sectorCount = 0;
};

struct ImageDriveRecord {
    std::uint8_t drive = 0;
    std::uint8_t heads = 0;
    std::uint8_t sectorsPerTrack = 0;
    std::uint16_t cylinders = 0;
    std::int64_t totalSectors = 0;
    std::uint32_t flags = 0;
    std::uint32_t diskFormat = 1;
    std::array<std::uint8_t, 4096> mbr{};
    bool spanned = false;
    std::uint8_t afterSpanned = 0; // not serialised
    std::uint32_t bytesPerSector = 0; // not serialised
    std::vector<ImagePartitionRecord> partitions;
};

} // namespace Tovra::Neighbours

namespace Tovra {
using ImageDriveRecord = Neighbours::ImageDriveRecord;
using ImagePartitionRecord = Neighbours::ImagePartitionRecord;
} // namespace Tovra
