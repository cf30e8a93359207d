// Service that knows the volumes of the mounted disks (stand-in: its own
// component is not here yet).
#pragma once

#include "Corvane/CorvaneObject.h"

namespace Tovra::Disk {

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

private:
    VolumeEventManager* mEvents = nullptr;
    VolumeContainerManager* mContainers = nullptr;
    NativeVolumeManager* mNative = nullptr;
};

} // namespace Tovra::Disk
