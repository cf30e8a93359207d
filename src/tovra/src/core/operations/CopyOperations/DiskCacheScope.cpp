#include "tovra/src/core/operations/CopyOperations/DiskCacheScope.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/Cache/StandardCache.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>

namespace Tovra {

namespace {

constexpr const char* kClassName = "DiskCacheScope";

Utilities::ConfigurationRef settings()
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    return store;
}

std::int32_t percentOf(const Disk::DiskDriveRef& drive)
{
    return drive && drive->getCache() != nullptr ? drive->getCache()->getPercent() : 0;
}

} // namespace

DiskCacheShares diskCacheShares(bool hasSource, bool hasDestination, bool cacheSource, bool cacheDestination)
{
    DiskCacheShares shares;
    const bool source = hasSource && cacheSource;
    const bool destination = hasDestination && cacheDestination;
    if (source && destination) {
        shares.source = 50;
        shares.destination = 50;
    } else if (source) {
        shares.source = 100;
    } else if (destination) {
        shares.destination = 100;
    }
    return shares;
}

DiskCacheScope::DiskCacheScope(Disk::DiskDriveRef source, Disk::DiskDriveRef destination,
                               std::vector<Disk::DiskDriveRef> drives, Disk::DiskDriveRef kept)
    : source_(std::move(source)), destination_(std::move(destination)), kept_(std::move(kept))
{
    Core::TraceScope scope(kClassName, "constructor");
    Disk::CacheController* caches = Disk::findCacheController();
    if (caches == nullptr)
        return;
    // The copy's cache pools the caches its drives have outside it: a share
    // of 100 is one drive's for a copy on one drive, two drives' for two.
    std::int32_t sourcePercent = 0;
    std::int32_t destinationPercent = 0;
    Utilities::ConfigurationRef store = settings();
    if (store && store.get(Utilities::Keys::kCacheAllDisks)) {
        const DiskCacheShares shares =
            diskCacheShares(source_ != nullptr, destination_ != nullptr, store.get(Utilities::Keys::kCacheSrcDisk),
                            store.get(Utilities::Keys::kCacheDstDisk));
        const std::int32_t drivesPresent = (source_ ? 1 : 0) + (destination_ && destination_ != source_ ? 1 : 0);
        const std::int32_t pool = kDriveCachePercent * drivesPresent;
        if (source_ && source_ == destination_) {
            sourcePercent = destinationPercent = (shares.source + shares.destination) * pool / 100;
        } else {
            sourcePercent = shares.source * pool / 100;
            destinationPercent = shares.destination * pool / 100;
        }
    }
    // A drive of the copy whose cache is already its share keeps it, with
    // what it holds; every other cache waits for the end.
    keepSource_ = source_ && sourcePercent != 0 && percentOf(source_) == sourcePercent;
    keepDestination_ = destination_ && destinationPercent != 0 && percentOf(destination_) == destinationPercent;
    for (const Disk::DiskDriveRef& drive : drives) {
        if (!drive || drive == kept_ || (keepSource_ && drive == source_) ||
            (keepDestination_ && drive == destination_))
            continue;
        if (const Disk::StandardCache* cache = drive->getCache()) {
            noted_.push_back({drive, cache->getPercent(), static_cast<std::int64_t>(cache->getCachedBlocks())});
            caches->removeCache(drive.get());
        }
    }
    if (destinationPercent != 0 && destination_ != kept_ && !keepDestination_)
        caches->setCache(destination_.get(), destinationPercent, -1);
    if (sourcePercent != 0 && source_ != kept_ && !keepSource_ && source_ != destination_)
        caches->setCache(source_.get(), sourcePercent, -1);
}

DiskCacheScope::~DiskCacheScope()
{
    try {
        end();
    } catch (...) {
        // An error that leaves the copy is the one reported; the caches the
        // write-back failed in keep their blocks.
    }
}

void DiskCacheScope::end()
{
    if (ended_)
        return;
    ended_ = true;
    Core::TraceScope scope(kClassName, "end");
    Disk::CacheController* caches = Disk::findCacheController();
    if (caches == nullptr)
        return;
    // The copy's caches go; a cache kept as it was stays.
    if (destination_ && destination_ != kept_ && !keepDestination_)
        caches->removeCache(destination_.get());
    if (source_ && source_ != kept_ && !keepSource_ && !(keepDestination_ && source_ == destination_))
        caches->removeCache(source_.get());
    for (const Noted& noted : noted_)
        caches->setCache(noted.drive.get(), noted.percent, noted.blocks);
}

Disk::DiskDriveRef partitionDrive(ClonePoint& point, std::size_t index)
{
    if (dynamic_cast<TovImage_11*>(&point) != nullptr || index >= point.getPartitionCount())
        return {};
    const ImagePartitionRecord& entry = point.getPartition(static_cast<std::uint32_t>(index));
    if (entry.partitionLink) {
        if (const std::shared_ptr<Disk::BlockDevice> device = entry.partitionLink->getBlockDevice()) {
            const Disk::DiskDriveDescriptor* descriptor = device->getDiskDrive();
            for (const Disk::DiskDriveRef& drive : DiskCacheScope::tableDrives())
                if (static_cast<const Disk::DiskDriveDescriptor*>(drive.get()) == descriptor)
                    return drive;
        }
    }
    return getTovraDisk(point.getDriveRecord().drive, false);
}

std::vector<Disk::DiskDriveRef> DiskCacheScope::tableDrives()
{
    std::vector<Disk::DiskDriveRef> drives;
    for (int i = 0; i <= getHighestTovraDiskNumber(); ++i)
        if (Disk::DiskDriveRef drive = getTovraDisk(i, false);
            drive && std::find(drives.begin(), drives.end(), drive) == drives.end())
            drives.push_back(drive);
    return drives;
}

} // namespace Tovra
