// Service that knows the volume containers of the mounted disks (stand-in:
// its own component is not here yet).
#pragma once

#include "Corvane/CorvaneObject.h"

namespace Tovra::Disk {

class RootPartitionNodeManager;
class VolumeEventManager;

class VolumeContainerManager : public Corvane::CorvaneObject {
public:
    VolumeContainerManager() = default;
    VolumeContainerManager(RootPartitionNodeManager& nodes, VolumeEventManager& events)
        : mNodes(&nodes), mEvents(&events)
    {
    }
    ~VolumeContainerManager() override = default;
    const char* getName() const override { return "VolumeContainerManager"; }

private:
    RootPartitionNodeManager* mNodes = nullptr;
    VolumeEventManager* mEvents = nullptr;
};

} // namespace Tovra::Disk
