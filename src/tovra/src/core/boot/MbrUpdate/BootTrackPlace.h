// Where a boot track carried from the source lands on the destination disk.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace Tovra {

class ClonePoint;

// The destination's table as written before the boot track: the track never
// goes over a GPT's protective MBR, header and entries, nor into a partition
// of the new table (an MBR's extended container whole). Sector 0 of an MBR
// disk takes the track; its table is written again after the partitions.
class BootTrackPlace {
public:
    explicit BootTrackPlace(ClonePoint& destination);

    // The track's bytes from byte 0 of the disk, in the destination's
    // sectors: each sector the table leaves free is written, one cut at the
    // end keeps the destination's own bytes behind the track's. A failed
    // read or write raises the raw disk error with its sector.
    void write(const std::vector<std::uint8_t>& bytes, bool useMbrFile);

    bool isFree(std::uint64_t sector) const;

private:
    ClonePoint& destination_;
    std::uint64_t bytesPerSector_ = 512;
    // Half-open sector ranges the track leaves alone.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> kept_;
};

} // namespace Tovra
