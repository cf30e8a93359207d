#include "Disk/PartitionNode/NodeHelpers.h"

#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/PartitionNode/PartitionNodeSettings.h"

#include <algorithm>
#include <vector>

namespace Tovra::Disk {

std::shared_ptr<BlockDeviceSingleExtent> makeWindow(const std::shared_ptr<BlockDevice>& parent, std::int64_t start,
                                                    std::int64_t count)
{
    return std::make_shared<BlockDeviceSingleExtent>(parent->getManager(), parent,
                                                     static_cast<std::uint64_t>(std::max<std::int64_t>(start, 0)),
                                                     static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0)));
}

void wipeFilesystemStart(BlockDevice& device, std::int64_t count)
{
    if (count < 1 || !readBoolSetting("PartitionNode::wipeFsOnCreate", true)) {
        return;
    }
    const std::vector<std::uint8_t> block(device.getBytesPerBlock(), 0xF6);
    device.write(0, 1, block.data());
    if (count >= kWipedFilesystemStartBlocks) {
        device.write(kWipedFilesystemStartBlocks - 1, 1, block.data());
    }
}

} // namespace Tovra::Disk
