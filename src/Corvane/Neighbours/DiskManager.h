// Service that holds the physical disks (stand-in: its own component is not here yet).
#pragma once

#include "Corvane/CorvaneObject.h"

namespace Tovra::Disk {

class DiskManager : public Corvane::CorvaneObject {
public:
    ~DiskManager() override = default;
};

} // namespace Tovra::Disk
