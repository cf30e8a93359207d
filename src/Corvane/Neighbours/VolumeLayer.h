// Level-2 services of the volume layer (stand-ins: their own components are
// not here yet) and the partition graph's root manager.
#pragma once

#include "Corvane/CorvaneObject.h"
#include "Corvane/Neighbours/DiskLayer.h"
#include "Disk/Drive/DiskDrive.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Corvane/Neighbours/VolumeManager.h"
#include "Disk/BlockDevice/BlockDeviceManager.h"
#include "Disk/PartitionNode/RootPartitionNodeManager.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"

#include <cstdint>

namespace Tovra::Disk {

class NativeVolumeManager : public Corvane::CorvaneObject {
public:
    explicit NativeVolumeManager(BlockDeviceNtVolumeManager& native) : mNative(&native) {}
    const char* getName() const override { return "NativeVolumeManager"; }

private:
    BlockDeviceNtVolumeManager* mNative;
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
