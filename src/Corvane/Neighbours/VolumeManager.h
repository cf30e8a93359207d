// Service that knows the volumes of the mounted disks (stand-in: its own
// component is not here yet).
#pragma once

#include "Corvane/CorvaneObject.h"

#include <cstddef>
#include <memory>

namespace Tovra::Disk {

class PartitionNode;
class VolumeEventManager;
class VolumeContainerManager;
class NativeVolumeManager;

class VolumeManager : public Corvane::CorvaneObject {
public:
    VolumeManager() = default;
    VolumeManager(VolumeEventManager& events, VolumeContainerManager& containers, NativeVolumeManager& native)
        : mEvents(&events), mContainers(&containers), mNative(&native)
    {
    }
    ~VolumeManager() override = default;
    const char* getName() const override { return "VolumeManager"; }
    // The volumes are not numbered yet: none is known.
    std::size_t getVolumeCount() const { return 0; }
    std::shared_ptr<PartitionNode> getVolume(std::size_t) const { return nullptr; }

private:
    VolumeEventManager* mEvents = nullptr;
    VolumeContainerManager* mContainers = nullptr;
    NativeVolumeManager* mNative = nullptr;
};

} // namespace Tovra::Disk
