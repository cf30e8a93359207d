// The process-wide set of disk sectors to preserve on a destination, and
// their reservation in a destination NTFS volume's cluster map while it is
// loaded.
#pragma once

#include <cstdint>
#include <vector>

namespace Tovra {
struct NtfsVolumeInfo;
}

namespace Tovra::Ntfs {

class NtfsDriverContext;

// Absolute sectors of the destination disk: [first, end).
struct SkipSectorRange {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    bool operator==(const SkipSectorRange&) const = default;
};

class SkipSectors {
public:
    // Appends a range; an empty one or one already held is passed over.
    static void add(std::uint64_t first, std::uint64_t end);
    static const std::vector<SkipSectorRange>& ranges();
    static void clear();
    // Every cluster of the volume that holds a sector of a range and is still
    // free becomes used in its map; the clusters taken are kept on the volume.
    static void reserve(NtfsDriverContext& driver, NtfsVolumeInfo* dst);
    // The clusters reserve took are free again.
    static void unreserve(NtfsDriverContext& driver, NtfsVolumeInfo* dst);
};

} // namespace Tovra::Ntfs
