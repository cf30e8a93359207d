#include "Corvane/Neighbours/DiskLayer.h"

#include "Core/Exception.h"
#include "Corvane/Neighbours/VolumeLayer.h"
#include "Hal/Version/Version.h"


namespace Tovra::Disk {

PciServer* createPciServer()
{
    return nullptr;
}

BlockDeviceNtVolumeManager& BlockDeviceNtVolumeManager::getInstance()
{
    if (!Hal::isWindowsNTLike()) {
        throw Core::XRuntimeGeneric(Core::SourceLocation{__FILE__, __LINE__},
                                    std::make_shared<Core::ErrorString>("Unsupported windows version."));
    }
    static BlockDeviceNtVolumeManager instance;
    return instance;
}

bool DiskMounter::mount(const DiskDriveRef& drive, bool waitForOsVolumes, std::uint32_t timeLimitMs, bool* ready)
{
    if (!drive) {
        return false;
    }
    // No volumes are known for a drive yet: it is ready at once.
    if (waitForOsVolumes && ready != nullptr) {
        *ready = true;
    }
    return true;
}

void DiskMounter::dismount(const DiskDriveRef& drive, bool flag) {}

} // namespace Tovra::Disk
