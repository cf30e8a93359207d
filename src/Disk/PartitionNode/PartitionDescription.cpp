#include "Disk/PartitionNode/PartitionDescription.h"

#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Drive/DiskDriveDescriptor.h"
#include "Disk/PartitionNode/SizeTextFormatter.h"

namespace Tovra::Disk {

std::string describePartition(BlockDevice& device, const std::string& kind)
{
    const std::string size = formatSizeText(device.getBlockCount() * device.getBytesPerBlock());
    std::string text = size + kind;
    const DiskDriveDescriptor* drive = device.getDiskDrive();
    if (drive != nullptr) {
        text += " Disk " + std::to_string(drive->getUserInterfaceId());
    }
    text += " Offset " + formatSizeText(device.getAbsoluteLba(0) * device.getBytesPerBlock());
    text += " " + size;
    if (drive != nullptr) {
        if (drive->hasModelNumber()) {
            text += " " + drive->getModelNumber();
        }
        if (drive->hasSerialNumber()) {
            text += " " + drive->getSerialNumber();
        }
    }
    return text;
}

} // namespace Tovra::Disk
