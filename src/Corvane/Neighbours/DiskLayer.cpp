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

} // namespace Tovra::Disk
