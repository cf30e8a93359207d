// The services a disk mounter works with, registered on a test's manager in
// the disk-level order after its disk manager.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Disk/Volume/BlockDeviceNtVolumeManager.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"
#include "Disk/Volume/NativeVolumeManager.h"
#include "Disk/VolumeManager/VolumeManager.h"
#include "Disk/BlockDevice/BlockDeviceDiskManager.h"
#include "Disk/BlockDevice/BlockDeviceManager.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/DiskMounter/DiskMounter.h"
#include "Disk/DiskFormat/RootPartitionNodeManager.h"

#include <gtest/gtest.h>

namespace DiskTest {


// The mounter last, so that it goes first.
inline void registerMountServices(Corvane::CorvaneMgr& manager)
{
    namespace Disk = Tovra::Disk;
    // A failed ASSERT_TRUE returns from this helper at once, and the services after it are then
    // not registered.
    ASSERT_TRUE(manager.addObject(new Disk::CacheController(manager, 4 * 1024 * 1024), false));
    ASSERT_TRUE(manager.addObject(new Disk::BlockDeviceDiskManager(manager), false));
    // Kept in a local because the root node manager below takes it by reference. The same goes for
    // the events, native, roots and containers objects: each is used again after it was handed to
    // the manager.
    auto* devices = new Disk::BlockDeviceManager({});
    ASSERT_TRUE(manager.addObject(devices, false));
    auto* events = new Disk::VolumeEventManager();
    ASSERT_TRUE(manager.addObject(events, false));
    auto* native = new Disk::NativeVolumeManager(Disk::BlockDeviceNtVolumeManager::getInstance());
    ASSERT_TRUE(manager.addObject(native, false));
    auto* roots = new Disk::RootPartitionNodeManager(*devices, true);
    ASSERT_TRUE(manager.addObject(roots, false));
    // Needs both the root nodes and the volume events, so it can only follow them.
    auto* containers = new Disk::VolumeContainerManager(*roots, *events);
    ASSERT_TRUE(manager.addObject(containers, false));
    // Takes events and containers by reference but the native volume manager as a pointer, so all
    // three must exist by now.
    ASSERT_TRUE(manager.addObject(new Disk::VolumeManager(*events, *containers, native), false));
    ASSERT_TRUE(manager.addObject(new Disk::DiskMounter(), false));
}

} // namespace DiskTest
