// Service that knows the volume containers of the mounted disks (stand-in: its own component is not here yet).
#pragma once

#include "Corvane/CorvaneObject.h"

namespace Tovra::Disk {

class VolumeContainerManager : public Corvane::CorvaneObject {
public:
    ~VolumeContainerManager() override = default;
};

} // namespace Tovra::Disk
