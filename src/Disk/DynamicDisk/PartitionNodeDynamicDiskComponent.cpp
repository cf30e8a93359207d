#include "Disk/DynamicDisk/PartitionNodeDynamicDiskComponent.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/CompoundDevice/BlockDeviceDummy.h"
#include "Disk/CompoundDevice/BlockDeviceSpanned.h"
#include "Disk/CompoundDevice/BlockDeviceStriped.h"
#include "Disk/DynamicDisk/PartitionNodeDynamicDiskPartition.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/PartitionNode/NodeHelpers.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {

[[maybe_unused]] const bool kDynamicDiskComponentRegistered = registerNodeKind<PartitionNodeDynamicDiskComponent>();

constexpr const char* kClassName = "PartitionNodeDynamicDiskComponent";

using PartitionRecord = std::shared_ptr<DynamicDiskPartition>;

BlockDeviceRef placeholder(std::uint64_t blocks, std::uint64_t bytesPerBlock)
{
    return std::make_shared<BlockDeviceDummy>(Corvane::CorvaneMgr::getStaticHandle(), blocks, bytesPerBlock);
}

BlockDeviceRef striped(const BlockDeviceRefList& members, std::uint64_t stripeSize)
{
    return std::make_shared<BlockDeviceStriped>(members.front()->getManager(), members.begin(), members.end(),
                                                static_cast<std::int64_t>(stripeSize));
}

BlockDeviceRef spanned(const BlockDeviceRefList& members)
{
    return std::make_shared<BlockDeviceSpanned>(members.front()->getManager(), members.begin(), members.end());
}

} // namespace

PartitionNodeDynamicDiskComponent::PartitionNodeDynamicDiskComponent(const std::shared_ptr<BlockDevice>& device,
                                                                     BlockDeviceRefList members,
                                                                     std::shared_ptr<DynamicDiskComponent> record,
                                                                     bool spanned)
    : mDevice(device), mMembers(std::move(members)), mRecord(std::move(record)), mSpanned(spanned)
{
    Core::TraceScope scope(kClassName, "constructor");
}

PartitionNodeDynamicDiskComponent::~PartitionNodeDynamicDiskComponent()
{
    Core::TraceScope scope(kClassName, "destructor");
}

std::shared_ptr<PartitionNodeDynamicDiskComponent> PartitionNodeDynamicDiskComponent::make(
    const std::shared_ptr<DynamicDiskComponent>& component, const std::vector<PartitionRecord>& partitions,
    std::uint64_t bytesPerBlock)
{
    Core::TraceScope scope(kClassName, "make");
    const std::size_t n = partitions.size();
    if (component == nullptr || n == 0 || n != component->getChildCount() || bytesPerBlock == 0) {
        return nullptr;
    }
    if (n == 1) {
        const DynamicDiskPartition& only = *partitions.front();
        if (only.getVolumeOffset() != 0 || only.getIndex() != 0) {
            return nullptr;
        }
        return std::make_shared<PartitionNodeDynamicDiskComponent>(placeholder(only.getSize(), bytesPerBlock),
                                                                   BlockDeviceRefList{}, component, false);
    }
    std::vector<PartitionRecord> sorted = partitions;
    BlockDeviceRefList members;
    if (component->getStripeSize() != 0) {
        // A stripe size the striped device cannot take is no component either.
        if (n != component->getColumnCount() || static_cast<std::int64_t>(component->getStripeSize()) < 1) {
            return nullptr;
        }
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const PartitionRecord& a, const PartitionRecord& b) { return a->getIndex() < b->getIndex(); });
        const std::uint64_t size = partitions.front()->getSize();
        const BlockDeviceRef column = placeholder(size, bytesPerBlock);
        for (std::size_t i = 0; i < n; ++i) {
            if (sorted[i]->getIndex() != i || sorted[i]->getSize() != size || sorted[i]->getVolumeOffset() != 0) {
                return nullptr;
            }
            members.push_back(column);
        }
        return std::make_shared<PartitionNodeDynamicDiskComponent>(striped(members, component->getStripeSize()),
                                                                   members, component, false);
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const PartitionRecord& a, const PartitionRecord& b) {
        return a->getVolumeOffset() < b->getVolumeOffset();
    });
    std::uint64_t sum = 0;
    for (const PartitionRecord& p : sorted) {
        if (p->getVolumeOffset() != sum || p->getIndex() != 0) {
            return nullptr;
        }
        members.push_back(placeholder(p->getSize(), bytesPerBlock));
        sum += p->getSize();
    }
    return std::make_shared<PartitionNodeDynamicDiskComponent>(spanned(members), members, component, true);
}

std::size_t PartitionNodeDynamicDiskComponent::slotOf(const PartitionNodeDynamicDiskPartition& partition) const
{
    if (isStriped()) {
        return partition.getColumnIndex() < mMembers.size() ? static_cast<std::size_t>(partition.getColumnIndex())
                                                            : mMembers.size();
    }
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < mMembers.size(); ++i) {
        if (sum == partition.getVolumeOffset()) {
            return i;
        }
        sum += mMembers[i]->getBlockCount();
    }
    return mMembers.size();
}

void PartitionNodeDynamicDiskComponent::rebuild()
{
    mDevice = isStriped() ? striped(mMembers, getStripeSize()) : spanned(mMembers);
}

void PartitionNodeDynamicDiskComponent::addPartition(const std::shared_ptr<PartitionNodeDynamicDiskPartition>& partition)
{
    Core::TraceScope scope(kClassName, "addPartition");
    mPartitions.push_back(partition);
    const std::shared_ptr<BlockDevice> device = partition->getBlockDevice();
    if (mRecord->getChildCount() == 1) {
        mDevice = makeWindow(device, 0, static_cast<std::int64_t>(device->getBlockCount()));
        return;
    }
    const std::size_t slot = slotOf(*partition);
    if (slot < mMembers.size()) {
        mMembers[slot] = device;
        rebuild();
    }
}

void PartitionNodeDynamicDiskComponent::removePartition(
    const std::shared_ptr<PartitionNodeDynamicDiskPartition>& partition)
{
    Core::TraceScope scope(kClassName, "removePartition");
    const auto found = std::find(mPartitions.begin(), mPartitions.end(), partition);
    if (found != mPartitions.end()) {
        mPartitions.erase(found);
    }
    const std::uint64_t bytesPerBlock = mDevice->getBytesPerBlock();
    if (mRecord->getChildCount() == 1) {
        mDevice = placeholder(mDevice->getBlockCount(), bytesPerBlock);
        return;
    }
    const std::size_t slot = slotOf(*partition);
    if (slot < mMembers.size()) {
        mMembers[slot] = placeholder(partition->getBlockDevice()->getBlockCount(), bytesPerBlock);
        rebuild();
    }
}

bool PartitionNodeDynamicDiskComponent::isComplete() const
{
    const auto missing = [](const BlockDeviceRef& device) {
        return std::dynamic_pointer_cast<BlockDeviceDummy>(device) != nullptr;
    };
    return mMembers.empty() ? !missing(mDevice) : std::none_of(mMembers.begin(), mMembers.end(), missing);
}

void PartitionNodeDynamicDiskComponent::doAccept(PartitionNodeVisitor& visitor)
{
    Core::TraceScope scope(kClassName, "doAccept");
    visitor.handlePartitionNodeDynamicDiskComponent(*this);
}

} // namespace Tovra::Disk
