#include "Disk/PartitionNode/PartitionNodeFreeSpace.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "PartitionNodeFreeSpace";

} // namespace

PartitionNodeFreeSpace::PartitionNodeFreeSpace(const std::shared_ptr<BlockDevice>& parent, std::int64_t start,
                                               std::int64_t count)
{
    Core::TraceScope scope(kClassName, "constructor");
    mDevice = std::make_shared<BlockDeviceSingleExtent>(parent->getManager(), parent, static_cast<std::uint64_t>(start),
                                                        static_cast<std::uint64_t>(count));
}

PartitionNodeFreeSpace::~PartitionNodeFreeSpace() = default;

PartitionNodeRole PartitionNodeFreeSpace::getRole() const { return PartitionNodeRole::FreeSpace; }
PartitionNodeFormat PartitionNodeFreeSpace::getFormat() const { return PartitionNodeFormat::Unformatted; }
std::shared_ptr<BlockDevice> PartitionNodeFreeSpace::getBlockDevice() const { return mDevice; }

PartitionNodePtr PartitionNodeFreeSpace::createCopy() const
{
    Core::TraceScope scope(kClassName, "createCopy");
    BlockDeviceExtent* extent = mDevice->getExtent(0);
    return std::make_shared<PartitionNodeFreeSpace>(extent->getParent(), extent->getStart(),
                                                    extent->getEnd() - extent->getStart());
}

bool PartitionNodeFreeSpace::canSetStart(std::int64_t) const { return true; }
bool PartitionNodeFreeSpace::canSetFinish(std::int64_t) const { return true; }
bool PartitionNodeFreeSpace::canRemove() const { return true; }
bool PartitionNodeFreeSpace::isUnallocated() const { return true; }

bool PartitionNodeFreeSpace::canMergeWith(const PartitionNode& other) const
{
    return other.getRole() == PartitionNodeRole::FreeSpace;
}

void PartitionNodeFreeSpace::doAccept(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeFreeSpace(*this);
}

} // namespace Tovra::Disk
