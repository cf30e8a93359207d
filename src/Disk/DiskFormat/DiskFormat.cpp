#include "Disk/DiskFormat/DiskFormat.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/DiskFormat/DiskFormatBios.h"
#include "Disk/DiskFormat/DiskFormatFallbacks.h"
#include "Disk/DiskFormat/DiskFormatGpt.h"
#include "Disk/PartitionNode/DiskFormatProperties.h"

namespace Tovra::Disk {

namespace {

DiskFormatRegistry*& registrySlot()
{
    static DiskFormatRegistry* registry = nullptr;
    return registry;
}

} // namespace

DiskFormatRegistry& getDiskFormatRegistry()
{
    DiskFormatRegistry*& registry = registrySlot();
    if (registry == nullptr) {
        registry = new DiskFormatRegistry(&registrySlot);
    }
    return *registry;
}

bool isUnclaimedDisk(const PartitionNode& root)
{
    if (root.getChildCount() == 0) {
        return false;
    }
    const PartitionNodePtr first = root.getChild(0);
    return first != nullptr && first->getRole() == PartitionNodeRole::FreeSpace;
}

DiskFormat::DiskFormat(PartitionNodeFormat nodeFormat, std::int32_t priority)
    : mNodeFormat(nodeFormat), mPriority(priority)
{
    getDiskFormatRegistry().add(this);
}

DiskFormat::~DiskFormat()
{
    getDiskFormatRegistry().remove(this);
}

bool DiskFormat::canFormat() const
{
    return false;
}

void DiskFormat::getExtent(const PartitionNodePtr& root, const Utilities::PropertySet& description,
                           std::int64_t& start, std::int64_t& count) const
{
    Core::TraceScope scope("DiskFormat", "getExtent");
    const std::shared_ptr<BlockDevice> device = root->getBlockDevice();
    const auto bytesPerBlock = static_cast<std::int64_t>(device->getBytesPerBlock());
    const DiskFormatProperties properties(description);
    start = properties.isStartByteAvailable() ? properties.getStartByte() / bytesPerBlock : 0;
    if (properties.isByteCountAvailable()) {
        count = properties.getByteCount() / bytesPerBlock;
        return;
    }
    const std::uint64_t children = root->getChildCount();
    if (children > 1) {
        const PartitionNodePtr last = root->getChild(children - 1);
        if ((last->getRole() == PartitionNodeRole::Unknown && last->getFormat() == PartitionNodeFormat::Unknown)
            || last->getFormat() == PartitionNodeFormat::PartiesDisk) {
            count = last->getStart() - start;
            return;
        }
    }
    count = static_cast<std::int64_t>(device->getBlockCount()) - start;
}

PartitionNodePtr DiskFormat::format(const PartitionNodePtr&, std::int64_t, std::int64_t,
                                    const Utilities::PropertySet&, bool)
{
    return {};
}

void DiskFormat::applyDiskPropertySet(const PartitionNodePtr&, const Utilities::PropertySet&) {}

Utilities::PropertySet& DiskFormat::createDiskPropertySet(Utilities::PropertySet& description,
                                                          const PartitionNodePtr& node)
{
    Core::TraceScope scope("DiskFormat", "createDiskPropertySet");
    description.clear();
    DiskFormatProperties properties;
    const std::shared_ptr<BlockDevice> device = node->getBlockDevice();
    const auto bytesPerBlock = static_cast<std::int64_t>(device->getBytesPerBlock());
    const std::vector<DiskExtent> extents = device->getExtents();
    if (!extents.empty()) {
        properties.setStartByte(bytesPerBlock * static_cast<std::int64_t>(extents.front().start));
        properties.setByteCount(bytesPerBlock * static_cast<std::int64_t>(extents.front().count));
    }
    properties.setPartitionNodeFormat(static_cast<std::int32_t>(node->getFormat()));
    properties.write(description);
    addDiskProperties(node, description);
    return description;
}

namespace {

// The registered formats; built before the program's entry.
DiskFormatGpt gDiskFormatGpt(2);
DiskFormatBios gDiskFormatBios(1);
DiskFormatUnformatted gDiskFormatUnformatted(-1);
DiskFormatUnknown gDiskFormatUnknown(-2);

} // namespace

} // namespace Tovra::Disk
