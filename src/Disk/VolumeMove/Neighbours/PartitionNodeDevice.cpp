#include "Disk/VolumeMove/Neighbours/PartitionNodeDevice.h"

#include "Core/Exception.h"
#include "Disk/Errors/XDiskError.h"

namespace Tovra::Disk {

void setPartitionNodeBlockDevice(PartitionNode&, const BlockDeviceRef&)
{
    // Without the partition graph there is no node to hand a device to.
    throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>("The partition graph is not available"));
}

} // namespace Tovra::Disk
