// Level-2 services of the disk layer and the drive access back-ends
// (stand-ins: their own components are not here yet).
#pragma once

#include "Corvane/CorvaneObject.h"
#include "Disk/Volume/BlockDeviceNtVolumeManager.h"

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

} // namespace Tovra::Disk
