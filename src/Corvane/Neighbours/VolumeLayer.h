// Level-2 services of the partition-node graph and the volume layer
// (stand-ins: their own components are not here yet).
#pragma once

#include "Corvane/CorvaneObject.h"
#include "Corvane/Neighbours/DiskLayer.h"
#include "Disk/Drive/DiskDrive.h"
#include "Corvane/Neighbours/VolumeContainerManager.h"
#include "Corvane/Neighbours/VolumeManager.h"
#include "Disk/BlockDevice/BlockDeviceManager.h"

#include <cstdint>

namespace Tovra::Disk {

class VolumeEventManager : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "VolumeEventManager"; }
};

class NativeVolumeManager : public Corvane::CorvaneObject {
public:
    explicit NativeVolumeManager(BlockDeviceNtVolumeManager& native) : mNative(&native) {}
    const char* getName() const override { return "NativeVolumeManager"; }

private:
    BlockDeviceNtVolumeManager* mNative;
};

class RootPartitionNodeManager : public Corvane::CorvaneObject {
public:
    RootPartitionNodeManager(BlockDeviceManager& devices, bool flag) : mDevices(&devices), mFlag(flag) {}
    const char* getName() const override { return "RootPartitionNodeManager"; }

    BlockDeviceManager& getBlockDeviceManager() const noexcept { return *mDevices; }

private:
    BlockDeviceManager* mDevices;
    bool mFlag;
};

// Mounts drives into the engine and removes them again.
class DiskMounter : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "DiskMounter"; }

    // True when the drive was mounted. With waitForOsVolumes, ready (when
    // given) tells whether the operating system shows all of the drive's
    // volumes within timeLimitMs; a drive without volumes is ready at once.
    virtual bool mount(const DiskDriveRef& drive, bool waitForOsVolumes, std::uint32_t timeLimitMs, bool* ready);
    virtual void dismount(const DiskDriveRef& drive, bool flag);
};

} // namespace Tovra::Disk
