// For one partition copy: the disk caches go to the two drives of the copy.
// Every drive of the disk table gives up its cache (noted), the source and
// the destination get their shares of the copy's cache, and at the end the
// noted caches come back. A drive of the copy whose cache already is its
// share keeps it as it is, with the blocks it holds.
#pragma once

#include "Disk/Drive/DiskDrive.h"

#include <cstdint>
#include <vector>

namespace Tovra {

class ClonePoint;

// The shares of the copy's cache in percent (0: no cache), from the drives
// present and "StandardCache::cacheSrcDisk" and "StandardCache::cacheDstDisk".
struct DiskCacheShares {
    std::int32_t source = 0;
    std::int32_t destination = 0;
};
DiskCacheShares diskCacheShares(bool hasSource, bool hasDestination, bool cacheSource, bool cacheDestination);

class DiskCacheScope {
public:
    // A drive's cache outside a copy, in percent of the controller's memory
    // (cacheAllDisks); the copy's shares divide those of its drives.
    static constexpr std::int32_t kDriveCachePercent = 2;

    // Either drive may be empty. A drive in kept keeps its cache as it is
    // (the drive that holds the image file, written and read through it).
    DiskCacheScope(Disk::DiskDriveRef source, Disk::DiskDriveRef destination, std::vector<Disk::DiskDriveRef> drives,
                   Disk::DiskDriveRef kept = {});
    // The drives of the disk table.
    static std::vector<Disk::DiskDriveRef> tableDrives();
    // Ends the scope when end() did not.
    ~DiskCacheScope();
    DiskCacheScope(const DiskCacheScope&) = delete;
    DiskCacheScope& operator=(const DiskCacheScope&) = delete;

    // Writes the copy's caches back and removes them, then puts the noted
    // caches back; a failed write-back is raised.
    void end();

private:
    struct Noted {
        Disk::DiskDriveRef drive;
        std::int32_t percent;
        std::int64_t blocks;
    };

    Disk::DiskDriveRef source_;
    Disk::DiskDriveRef destination_;
    Disk::DiskDriveRef kept_;
    bool keepSource_ = false;
    bool keepDestination_ = false;
    std::vector<Noted> noted_;
    bool ended_ = false;
};

// The drive of the point's partition record at index: the record's node's,
// else the disk of a disk point; empty for an image or a record beyond the
// point's.
Disk::DiskDriveRef partitionDrive(ClonePoint& point, std::size_t index);

} // namespace Tovra
