// Service that knows the volumes of the mounted disks (stand-in: its own component is not here yet).
#pragma once

#include "Corvane/CorvaneObject.h"

namespace Tovra::Disk {

class VolumeManager : public Corvane::CorvaneObject {
public:
    ~VolumeManager() override = default;
};

} // namespace Tovra::Disk
