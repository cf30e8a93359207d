// The source disk as an image describes it: geometry, sizes, the partitions
// with their places in the image, the master boot record and further disk
// properties.
#pragma once

#include "Utilities/Properties/PropertySet.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Disk {
class PartitionNode;
}

namespace Tovra {

inline constexpr std::size_t kImageMbrSize = 4096;
inline constexpr std::size_t kImageOs2NameSize = 10;
inline constexpr std::uint32_t kDiskFormatNew = 1;
inline constexpr std::uint32_t kDiskFormatReset = 13;
inline constexpr std::uint8_t kSystemIdMsr = 113;

// Drive flags.
inline constexpr std::uint32_t kDriveFlagDiskFormatStored = 0x1;
inline constexpr std::uint32_t kDriveFlagMsrPartition = 0x4;

class ImagePartitionRecord {
public:
    ImagePartitionRecord() = default;
    // Copies every field but the partition link.
    ImagePartitionRecord(const ImagePartitionRecord& other);
    ImagePartitionRecord& operator=(const ImagePartitionRecord& other);
    ImagePartitionRecord(ImagePartitionRecord&&) noexcept = default;
    ImagePartitionRecord& operator=(ImagePartitionRecord&&) noexcept = default;

    std::uint32_t order = 0;
    bool bootable = false;
    std::uint8_t systemId = 0;
    bool extended = false;
    std::uint8_t flagInp = 0;
    std::uint64_t gflags = 0;
    std::int64_t firstSector = 0;
    std::int64_t sectorCount = 0;
    std::int64_t startPosition = 0;
    std::int64_t endPosition = 0;
    std::int64_t sectorsUsed = 0;
    std::int64_t fileOperationOffset = 0;
    std::int64_t sizeAdjustment = 0;
    std::uint32_t flags = 0;
    std::int64_t slot = 0;
    Utilities::PropertySet extraProperties;
    // In memory only.
    std::shared_ptr<Disk::PartitionNode> partitionLink;

private:
    void copyFields(const ImagePartitionRecord& other);
};

class ImageDriveRecord {
public:
    // Everything 0 or empty, disk format 1.
    ImageDriveRecord();

    // Drive 0xFF, everything else 0 or empty, disk format 13.
    void reset();
    // Some partition has bit 2 (0x4) of its flags.
    bool hasPartitionFlag4() const;

    std::uint8_t drive = 0;
    std::uint8_t heads = 0;
    std::uint8_t sectorsPerTrack = 0;
    std::uint16_t cylinders = 0;
    std::int64_t totalSectors = 0;
    std::int64_t sectorsUsed = 0;
    std::uint64_t estimatedUsed = 0;
    std::vector<ImagePartitionRecord> partitions;
    std::int16_t version = 0;
    std::uint32_t flags = 0;
    std::array<std::uint8_t, kImageOs2NameSize> os2Name{};
    std::uint32_t fingerprint = 0;
    std::array<std::uint8_t, kImageMbrSize> mbr{};
    bool spanned = false;
    std::uint32_t diskFormat = kDiskFormatNew;
    std::int64_t endOfImagePosition = 0;
    std::uint32_t patchedFileCount = 0;
    // In memory only; 0 until the disk's parameters are read.
    std::uint32_t bytesPerSector = 0;
    Utilities::PropertySet extraProperties;
};

// Drive flags bit 2: the disk held a Microsoft reserved partition.
bool hasMsrPartition(const ImageDriveRecord& record);
// Erases every partition record of system id 113.
void removeMsrPartitions(ImageDriveRecord& record);
// Sorts by order (unsigned) or, with byStart, by first sector.
void SortPartitionTable(ImageDriveRecord& record, bool byStart);

} // namespace Tovra
