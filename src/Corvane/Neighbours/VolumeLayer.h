// Level-2 services of the volume layer (stand-ins: their own components are
// not here yet) and the partition graph's root manager.
#pragma once

#include "Corvane/CorvaneObject.h"
#include "Corvane/Neighbours/DiskLayer.h"
#include "Disk/Drive/DiskDrive.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Corvane/Neighbours/VolumeManager.h"
#include "Disk/BlockDevice/BlockDeviceManager.h"
#include "Disk/DiskMounter/DiskMounter.h"
#include "Disk/PartitionNode/RootPartitionNodeManager.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Disk {

class NativeVolumeManager : public Corvane::CorvaneObject {
public:
    explicit NativeVolumeManager(BlockDeviceNtVolumeManager& native) : mNative(&native) {}
    const char* getName() const override { return "NativeVolumeManager"; }
    // Pairs the volumes with the system's own and unifies each pair; gives
    // how many were paired. No system volumes are listed yet: none.
    std::size_t unifyMatchedVolumes(const std::vector<std::shared_ptr<PartitionNode>>&) { return 0; }

private:
    BlockDeviceNtVolumeManager* mNative;
};

} // namespace Tovra::Disk
