#include "Disk/DiskFormat/DiskFormatFallbacks.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/PartitionNode/PartitionNodeDisk.h"
#include "Disk/PartitionNode/PartitionNodeFreeSpace.h"
#include "Disk/PartitionNode/PartitionNodeGeneric.h"

#include <algorithm>
#include <vector>

namespace Tovra::Disk {

namespace {

bool firstBlockIsUniform(BlockDevice& device)
{
    std::vector<std::uint8_t> block(device.getBytesPerBlock());
    device.read(0, 1, block.data());
    return std::all_of(block.begin(), block.end(), [&](std::uint8_t b) { return b == block.front(); });
}

} // namespace

DiskFormatUnformatted::DiskFormatUnformatted(std::int32_t priority) : DiskFormat(PartitionNodeFormat::Unformatted, priority)
{
}

void DiskFormatUnformatted::loadDisk(const PartitionNodePtr& root, bool)
{
    Core::TraceScope scope("DiskFormatUnformatted", "loadDisk");
    auto* disk = dynamic_cast<PartitionNodeDisk*>(root.get());
    if (disk == nullptr || !isUnclaimedDisk(*disk)) {
        return;
    }
    const std::shared_ptr<BlockDevice> device = disk->getBlockDevice();
    if (device->getBlockCount() == 0 || !firstBlockIsUniform(*device)) {
        return;
    }
    disk->addChild(std::make_shared<PartitionNodeFreeSpace>(device, 0,
                                                            static_cast<std::int64_t>(device->getBlockCount())));
}

bool DiskFormatUnformatted::canFormat() const
{
    return true;
}

PartitionNodePtr DiskFormatUnformatted::format(const PartitionNodePtr& root, std::int64_t start, std::int64_t count,
                                               const Utilities::PropertySet&, bool)
{
    Core::TraceScope scope("DiskFormatUnformatted", "format");
    auto* disk = dynamic_cast<PartitionNodeDisk*>(root.get());
    if (disk == nullptr || count <= 0) {
        return {};
    }
    const std::shared_ptr<BlockDevice> device = disk->getBlockDevice();
    const std::vector<std::uint8_t> zeros(device->getBytesPerBlock(), 0);
    device->write(static_cast<std::uint64_t>(start), 1, zeros.data());
    auto node = std::make_shared<PartitionNodeFreeSpace>(device, start, count);
    disk->addChild(node);
    return node;
}

void DiskFormatUnformatted::addDiskProperties(const PartitionNodePtr&, Utilities::PropertySet&) {}

DiskFormatUnknown::DiskFormatUnknown(std::int32_t priority) : DiskFormat(PartitionNodeFormat::Unknown, priority) {}

void DiskFormatUnknown::loadDisk(const PartitionNodePtr& root, bool)
{
    Core::TraceScope scope("DiskFormatUnknown", "loadDisk");
    auto* disk = dynamic_cast<PartitionNodeDisk*>(root.get());
    if (disk == nullptr || !isUnclaimedDisk(*disk)) {
        return;
    }
    const std::shared_ptr<BlockDevice> device = disk->getBlockDevice();
    if (device->getBlockCount() == 0 || firstBlockIsUniform(*device)) {
        return;
    }
    auto extent = std::make_shared<BlockDeviceSingleExtent>(device->getManager(), device, 0, device->getBlockCount());
    auto node = std::make_shared<PartitionNodeGeneric>(extent, PartitionNodeRole::Unknown,
                                                       PartitionNodeFormat::Unknown, false, false, false, std::string());
    node->allowRemoval(true);
    disk->addChild(node);
}

void DiskFormatUnknown::addDiskProperties(const PartitionNodePtr&, Utilities::PropertySet&) {}

} // namespace Tovra::Disk
