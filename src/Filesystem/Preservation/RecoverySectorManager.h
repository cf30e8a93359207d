// The sectors of a recovery disk that hold preserved data or are reserved,
// and the dense logical sector space that maps onto them.
#pragma once

#include "Disk/Drive/DiskDrive.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Tovra::Filesystem {

class RecoverySectorManager {
public:
    explicit RecoverySectorManager(Disk::DiskDriveRef diskDrive);
    ~RecoverySectorManager();

    // Marks physStart .. physEnd-1 in use and appends it to the logical
    // space; the logical sector at which it begins.
    std::int64_t mapExtent(std::int64_t physStart, std::int64_t physEnd);
    // Removes logical sectors logicalStart .. logicalEnd-1 and closes the gap.
    void unmapExtent(std::int64_t logicalStart, std::int64_t logicalEnd);
    void markExtentInUse(std::int64_t startPos, std::int64_t endPos);
    void markExtentFree(std::int64_t startPos, std::int64_t endPos);
    // Copies the sectors, then points their logical sectors at the new place.
    // A failed read or write leaves every map as it was.
    void moveExtent(std::int64_t currentPos, std::int64_t newPos, std::int64_t length);
    void readLogicalSectors(std::int64_t logicalStart, std::int64_t count, void* buffer);
    // The physical sector of logicalSector and the sectors from there to the
    // end of its mapping.
    void getContiguousPhysicalRange(std::int64_t logicalSector, std::int64_t& physical, std::int64_t& count) const;
    // Start -1 and length 0 when there is none.
    void findNextForwardRunFree(std::int64_t position, std::int64_t& start, std::int64_t& length) const;
    void findNextForwardRunInUse(std::int64_t position, std::int64_t& start, std::int64_t& length) const;
    std::int64_t getBytesPerSector() const;
    std::int64_t getTotalLogicalSectors() const noexcept { return totalLogicalSectors_; }
    const Disk::DiskDriveRef& getDiskDrive() const noexcept { return diskDrive_; }
    // The three maps, on the standard output.
    void dump() const;

private:
    struct Range {
        std::int64_t start;
        std::int64_t length;
    };
    struct Mapping {
        std::int64_t logical;
        std::int64_t physical;
        std::int64_t length;
    };
    // Removes the mapping holding sector (logical or physical) and puts its
    // part before the sector back.
    Mapping takeMapping(std::int64_t sector, bool logical);
    void addRun(std::int64_t start, std::int64_t end);
    void insertMapping(std::int64_t logical, std::int64_t physical, std::int64_t length);
    void eraseMapping(std::map<std::int64_t, Range>::iterator logicalIt);

    Disk::DiskDriveRef diskDrive_;
    std::int64_t totalLogicalSectors_ = 0;
    // End (exclusive) to first sector.
    std::map<std::int64_t, std::int64_t> extentMap_;
    // Logical end to {physical start, length}.
    std::map<std::int64_t, Range> logicalToPhysicalMap_;
    // Physical end to {logical start, length}.
    std::map<std::int64_t, Range> physicalToLogicalMap_;
};

} // namespace Tovra::Filesystem
