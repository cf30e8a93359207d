// The program-wide list of destination sectors that a restore leaves alone
// (preserved data, the virtual boot partition), and their reservation in the
// destination volume while it is written.
#pragma once

#include <cstdint>
#include <vector>

namespace Tovra {
struct NtfsVolumeInfo;
class FatDestinationVolume;
namespace Ntfs {
class NtfsDriverContext;
}
namespace Filesystem {
class FileBasedFilesystem;
}

// Absolute sectors of the destination disk: [first, end).
struct SkipSectorRange {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    bool operator==(const SkipSectorRange&) const = default;
};

// The clusters [first, end) of a volume [volumeStart, volumeEnd) that hold
// sectors of [rangeStart, rangeEnd); false when they do not overlap.
bool convertToClusters(std::int64_t& first, std::int64_t& end, std::int64_t rangeStart, std::int64_t rangeEnd,
                       std::int64_t volumeStart, std::int64_t volumeEnd, std::int64_t sectorsPerCluster);

// The volume's sectors of the NTFS boot file at its start (its 8 KiB).
std::uint64_t ntfsBootFileSectors(const NtfsVolumeInfo& volume);

class SkipSectors {
public:
    // Appends a range; an empty one or one already held is passed over.
    static void add(std::uint64_t first, std::uint64_t end);
    static const std::vector<SkipSectorRange>& ranges();
    static const std::vector<SkipSectorRange>& getRanges() { return ranges(); }
    static void clear();
    // Every cluster of the volume that holds a sector of a range and is still
    // free becomes used in its map; the clusters taken are kept on the volume.
    static void reserve(Ntfs::NtfsDriverContext& driver, NtfsVolumeInfo* dst);
    // The clusters reserve took are free again.
    static void unreserve(Ntfs::NtfsDriverContext& driver, NtfsVolumeInfo* dst);
    // A mounted volume: its clusters of the ranges, in start order, each
    // cluster once.
    static void reserve(Filesystem::FileBasedFilesystem& filesystem);
    static void unreserve(Filesystem::FileBasedFilesystem& filesystem);
    // The FAT copy driver's skip list.
    static void reserveFatClusters(FatDestinationVolume& volume);
    static std::uint64_t unreserveFatClusters(FatDestinationVolume& volume);
};

} // namespace Tovra
