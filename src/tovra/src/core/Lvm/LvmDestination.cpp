#include "tovra/src/core/Lvm/LvmDestination.h"

#include "tovra/src/core/DiskTable/TovraDiskManager.h"

#include "Core/Trace.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"

namespace Tovra {

bool disksShareContainer(int a, int b)
{
    Disk::VolumeContainerManager* containers = volumeContainerService();
    return containers != nullptr && disksShareContainer(*containers, a, b);
}

bool disksShareContainer(Disk::VolumeContainerManager& containers, int a, int b)
{
    Core::TraceScope scope("disksShareContainer");
    for (const Disk::VolumeContainerPtr& container : containers.getVolumeContainers())
        if (container && container->containsDisk(a) && container->containsDisk(b))
            return true;
    return false;
}

} // namespace Tovra
