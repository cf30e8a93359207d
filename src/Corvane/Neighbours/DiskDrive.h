// A disk drive of the disk layer (stand-in: its own component is not here
// yet).
#pragma once

namespace Tovra::Disk {

class DiskDrive {
public:
    virtual ~DiskDrive() = default;
};

} // namespace Tovra::Disk
