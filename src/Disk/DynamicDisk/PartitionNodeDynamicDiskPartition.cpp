#include "Disk/DynamicDisk/PartitionNodeDynamicDiskPartition.h"

#include "Core/Trace.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"

namespace Tovra::Disk {

namespace {

[[maybe_unused]] const bool kDynamicDiskPartitionRegistered = registerNodeKind<PartitionNodeDynamicDiskPartition>();

} // namespace

namespace {

constexpr const char* kClassName = "PartitionNodeDynamicDiskPartition";

} // namespace

PartitionNodeDynamicDiskPartition::PartitionNodeDynamicDiskPartition(const std::shared_ptr<BlockDevice>& device,
                                                                     std::shared_ptr<DynamicDiskPartition> record)
    : mDevice(device), mRecord(std::move(record))
{
    Core::TraceScope scope(kClassName, "loadConstructor");
}

PartitionNodeDynamicDiskPartition::~PartitionNodeDynamicDiskPartition()
{
    Core::TraceScope scope(kClassName, "destructor");
}

void PartitionNodeDynamicDiskPartition::doAccept(PartitionNodeVisitor& visitor)
{
    Core::TraceScope scope(kClassName, "doAccept");
    visitor.handlePartitionNodeDynamicDiskPartition(*this);
}

} // namespace Tovra::Disk
