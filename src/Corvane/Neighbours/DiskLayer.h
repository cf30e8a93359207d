// Level-2 services of the disk layer and the drive access back-ends
// (stand-ins: their own components are not here yet).
#pragma once

#include "Corvane/CorvaneObject.h"

namespace Corvane {
class CorvaneMgr;
}

namespace Tovra::Disk {

// The PCI bus scan through its kernel driver.
class PciServer : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "PciServer"; }
};

// The PCI-scan driver cannot be used on this platform: always null.
PciServer* createPciServer();

class PciConfigurationServer : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "PciConfigurationServer"; }
};

// The native block-device manager: one per process, made on first request.
class BlockDeviceNtVolumeManager {
public:
    // Throws XRuntimeGeneric "Unsupported windows version." on a Windows
    // that is not NT-family.
    static BlockDeviceNtVolumeManager& getInstance();

private:
    BlockDeviceNtVolumeManager() = default;
};

} // namespace Tovra::Disk
