#include "Disk/DiskMounter/DiskMounter.h"

#include "Corvane/CorvaneMgr.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/Drive/DiskDrive.h"
#include "Disk/VolumeManager/VolumeManager.h"
#include "Disk/BlockDevice/BlockDeviceDiskManager.h"
#include "Disk/BlockDevice/BlockDeviceManager.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/DiskFormat/RootPartitionNodeManager.h"
#include "Disk/Volume/NativeVolumeManager.h"
#include "Disk/Snapshot/CVolumeSnapshot.h"
#include "Hal/Timer/TimerWin32.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/KeepAlive/Stopwatch.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {

Corvane::CorvaneMgr& services()
{
    return Corvane::CorvaneMgr::getStaticHandle();
}

bool cacheAllDisks()
{
    Utilities::ConfigurationRef store;
    services().getConfiguration(store);
    return store.getBool("StandardCache::cacheAllDisks", true);
}

// Undoes the first steps of a mount that went no further.
void withdraw(const DiskDriveRef& drive, bool cached)
{
    if (cached) {
        services().get<CacheController>()->removeCache(drive.get());
    }
    services().get<DiskManager>()->removeDrive(drive);
}

} // namespace

DiskMounter::DiskMounter() = default;

DiskMounter::~DiskMounter()
{
    try {
        dismountAll();
    } catch (...) {
        // The services go on shutting down.
    }
}

const char* DiskMounter::getName() const
{
    return "DiskMounter";
}

bool DiskMounter::mount(const DiskDriveRef& drive, bool waitForOsVolumesToo, std::uint32_t timeLimitMs,
                        bool* allVisible)
{
    if (!drive) {
        return false;
    }
    Corvane::CorvaneMgr& manager = services();
    auto* disks = manager.get<DiskManager>();
    const bool wasListed = [&] {
        for (std::uint32_t i = 0; i < disks->getFixedDriveCount(); ++i) {
            if (disks->getFixedDrive(i) == drive) {
                return true;
            }
        }
        return false;
    }();
    disks->addDrive(drive);
    const bool cached = cacheAllDisks();
    if (cached) {
        manager.get<CacheController>()->setCache(drive.get(), 2, -1);
    }
    auto* blockDisks = manager.get<BlockDeviceDiskManager>();
    BlockDeviceRef device = blockDisks->getBlockDeviceDisk(drive);
    if (!device) {
        if (!wasListed) {
            withdraw(drive, cached);
        }
        return false;
    }
    PartitionNodePtr root;
    try {
        root = manager.get<RootPartitionNodeManager>()->getOrCreateRootNode(device);
    } catch (...) {
        blockDisks->release(drive.get());
        if (!wasListed) {
            withdraw(drive, cached);
        }
        throw;
    }
    if (!root) {
        blockDisks->release(drive.get());
        if (!wasListed) {
            withdraw(drive, cached);
        }
        return false;
    }
    manager.get<BlockDeviceManager>()->addBlockDevice(device);
    manager.get<VolumeContainerManager>()->mountDisk(root);
    mounted_.push_back(drive);
    if (waitForOsVolumesToo) {
        waitForOsVolumes(drive, timeLimitMs, allVisible);
    }
    return true;
}

void DiskMounter::waitForOsVolumes(const DiskDriveRef& drive, std::uint32_t timeLimitMs, bool* allVisible)
{
    Corvane::CorvaneMgr& manager = services();
    auto* volumes = manager.get<VolumeManager>();
    std::vector<PartitionNodePtr> onDrive;
    for (std::size_t i = 0; i < volumes->getVolumeCount(); ++i) {
        PartitionNodePtr volume = volumes->getVolume(i);
        BlockDeviceRef device = volume ? volume->getBlockDevice() : nullptr;
        if (device && device->getDiskDrive() == drive.get()) {
            onDrive.push_back(volume);
        }
    }
    if (allVisible != nullptr) {
        *allVisible = onDrive.empty();
    }
    if (onDrive.empty()) {
        return;
    }
    Utilities::Stopwatch watch;
    auto* native = manager.get<NativeVolumeManager>();
    for (;;) {
        const UniversalVolumeSet set = getUniversalVolumeSet(onDrive, *native);
        universalVolumeSetUnifier(set);
        const auto matched = std::count_if(set.begin(), set.end(), [](const UniversalVolume& pair) {
            return pair.directNode != nullptr && pair.osNode != nullptr;
        });
        const bool all = static_cast<std::size_t>(matched) == onDrive.size();
        if (allVisible != nullptr) {
            *allVisible = all;
        }
        if (all || watch.hasElapsed(timeLimitMs)) {
            return;
        }
        Hal::sleepMilliseconds(100);
    }
}

bool DiskMounter::dismount(const DiskDriveRef& drive, bool force)
{
    auto found = std::find(mounted_.begin(), mounted_.end(), drive);
    if (found != mounted_.end()) {
        mounted_.erase(found);
        return takeOut(drive);
    }
    return force && drive && takeOut(drive);
}

void DiskMounter::dismountAll()
{
    DiskDriveRefList drives;
    drives.swap(mounted_);
    for (const DiskDriveRef& drive : drives) {
        takeOut(drive);
    }
}

bool DiskMounter::takeOut(const DiskDriveRef& drive)
{
    Corvane::CorvaneMgr& manager = services();
    auto* blockDisks = manager.get<BlockDeviceDiskManager>();
    auto* roots = manager.get<RootPartitionNodeManager>();
    BlockDeviceRef device = blockDisks->getBlockDeviceDisk(drive);
    PartitionNodePtr root = roots->getRootNode(device);
    if (!root) {
        // A drive without a partition graph: nothing of it to take out.
        blockDisks->release(drive.get());
        return false;
    }
    manager.get<VolumeContainerManager>()->dismountDisk(root);
    roots->removeRootNode(device);
    manager.get<BlockDeviceManager>()->removeBlockDevice(device);
    blockDisks->release(drive.get());
    manager.get<CacheController>()->removeCache(drive.get());
    manager.get<DiskManager>()->removeDrive(drive);
    return true;
}

} // namespace Tovra::Disk
