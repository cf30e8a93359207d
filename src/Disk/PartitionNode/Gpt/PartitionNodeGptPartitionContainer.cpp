#include "Disk/PartitionNode/Gpt/PartitionNodeGptPartitionContainer.h"

#include "Disk/PartitionNode/NodeHelpers.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/PartitionNode/Gpt/GptPartitionType.h"
#include "Disk/PartitionNode/Gpt/GptReservedPartitionType.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptPartition.h"
#include "Disk/PartitionNode/PartitionNodeSettings.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"
#include "Win32/Uuid/UuidServer.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {

[[maybe_unused]] const bool kGptPartitionContainerRegistered = registerNodeKind<PartitionNodeGptPartitionContainer>();

constexpr const char* kClassName = "PartitionNodeGptPartitionContainer";


} // namespace

PartitionNodeGptPartitionContainer::PartitionNodeGptPartitionContainer(const std::shared_ptr<BlockDevice>& device,
                                                                       const PartitionNodeGptDiskUpdate& update)
    : mDevice(device), mUpdate(update), mChildren(device)
{
    Core::TraceScope scope(kClassName, "constructor");
    loadReservedPartitions();
    loadPartitions();
}

PartitionNodeGptPartitionContainer::~PartitionNodeGptPartitionContainer() = default;

PartitionNodeRole PartitionNodeGptPartitionContainer::getRole() const
{
    return PartitionNodeRole::VolumeContainerDataArea;
}

PartitionNodeFormat PartitionNodeGptPartitionContainer::getFormat() const
{
    return PartitionNodeFormat::GuidVolumeDataArea;
}

bool PartitionNodeGptPartitionContainer::setRoleAndFormat(PartitionNodeRole, PartitionNodeFormat) { return false; }
std::shared_ptr<BlockDevice> PartitionNodeGptPartitionContainer::getBlockDevice() const { return mDevice; }
bool PartitionNodeGptPartitionContainer::isContainer() const { return true; }
std::uint64_t PartitionNodeGptPartitionContainer::getChildCount() const { return mChildren.getNodeCount(); }

PartitionNodePtr PartitionNodeGptPartitionContainer::getChild(std::uint64_t index) const
{
    return mChildren.getNode(index);
}

bool PartitionNodeGptPartitionContainer::doAcceptPre(PartitionNodeVisitor& visitor)
{
    return visitor.handlePartitionNodeGptPartitionContainerPre(*this);
}

void PartitionNodeGptPartitionContainer::doAcceptPost(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeGptPartitionContainerPost(*this);
}

void PartitionNodeGptPartitionContainer::loadReservedPartitions()
{
    Core::TraceScope scope(kClassName, "loadReservedPartitions");
    if (!GptReservedPartitionTypeRegistry::exists()) {
        return;
    }
    GptReservedPartitionTypeRegistry& registry = GptReservedPartitionTypeRegistry::instance();
    for (std::size_t i = 0; i < registry.size(); ++i) {
        registry.get(i)->loadReserved(*this);
    }
}

bool PartitionNodeGptPartitionContainer::insertNode(const PartitionNodePtr& node)
{
    Core::TraceScope scope(kClassName, "insertNode");
    return mChildren.insertNode(node);
}

bool PartitionNodeGptPartitionContainer::getSlotBlockRange(const GptRecord& record, std::uint64_t slot,
                                                           std::int64_t& start, std::int64_t& count)
{
    const auto base = static_cast<std::int64_t>(mDevice->getAbsoluteLba(0));
    const std::uint64_t first = record.getFirstLba(slot);
    const std::uint64_t last = record.getLastLba(slot);
    const auto blocks = static_cast<std::int64_t>(mDevice->getBlockCount());
    if (last < first || first > static_cast<std::uint64_t>(INT64_MAX) || last > static_cast<std::uint64_t>(INT64_MAX)) {
        return false;
    }
    const auto s = static_cast<std::int64_t>(first) - base;
    const auto n = static_cast<std::int64_t>(last - first) + 1;
    if (s < 0 || s + n - 1 >= blocks) {
        return false;
    }
    start = s;
    count = n;
    return true;
}

std::shared_ptr<PartitionNodeGptPartition> PartitionNodeGptPartitionContainer::makePartitionFromSlot(
    const PartitionNodeGptDiskUpdate& update, std::uint64_t slot)
{
    std::int64_t start = 0;
    std::int64_t count = 0;
    if (!getSlotBlockRange(*update.primaryRecord, slot, start, count)) {
        return {};
    }
    const std::shared_ptr<BlockDevice> device = makeWindow(mDevice, start, count);
    return std::make_shared<PartitionNodeGptPartition>(device, update, slot);
}

void PartitionNodeGptPartitionContainer::loadPartitions()
{
    Core::TraceScope scope(kClassName, "loadPartitions");
    const GptRecord& record = *mUpdate.primaryRecord;
    for (std::uint64_t slot = 0; slot < record.getCount(); ++slot) {
        if (!record.isEntryUsed(slot)) {
            continue;
        }
        if (record.getLastLba(slot) + 1 < record.getFirstLba(slot)) {
            addLoadError(kClassName, slot,
                         "Partition table entry " + std::to_string(slot + 1)
                             + " ends before it starts and was not loaded");
            continue;
        }
        const std::shared_ptr<PartitionNodeGptPartition> node = makePartitionFromSlot(mUpdate, slot);
        if (node == nullptr) {
            continue;
        }
        const std::vector<PartitionNodePtr> overlapped = mChildren.overlappingNodes(node->getStart(), node->getEnd());
        const bool overlapsPartition = std::any_of(overlapped.begin(), overlapped.end(), [this](const PartitionNodePtr& n) {
            return std::find(mReserved.begin(), mReserved.end(), n) == mReserved.end()
                   && std::find(mPartitions.begin(), mPartitions.end(), n) != mPartitions.end();
        });
        if (overlapsPartition) {
            addLoadError(kClassName, slot,
                         "Partition table entry " + std::to_string(slot + 1) + " (blocks "
                             + std::to_string(record.getFirstLba(slot)) + " to "
                             + std::to_string(record.getLastLba(slot))
                             + ") overlaps an earlier partition and was not loaded");
            continue;
        }
        if (overlapped.empty() && insertNode(node)) {
            mPartitions.push_back(node);
        }
    }
}

std::shared_ptr<PartitionNodeGptPartition> PartitionNodeGptPartitionContainer::getGptPartition(std::uint64_t index) const
{
    const PartitionNodePtr child = getChild(index);
    for (const auto& partition : mPartitions) {
        if (partition == child) {
            return partition;
        }
    }
    return {};
}

PartitionNodePtr PartitionNodeGptPartitionContainer::doAddChild(std::int64_t start, std::int64_t count,
                                                                PartitionNodeRole role, PartitionNodeFormat format,
                                                                bool useGivenSlot, std::uint64_t slot)
{
    Core::TraceScope scope(kClassName, "doAddChild");
    const GptRecord& record = *mUpdate.primaryRecord;
    const std::uint64_t entries = mUpdate.primaryHeader->getNumberOfPartitionEntries();
    if (useGivenSlot) {
        if (slot >= entries || slot >= record.getCount() || record.isEntryUsed(slot)) {
            return {};
        }
    } else {
        slot = 0;
        while (slot < record.getCount() && record.isEntryUsed(slot)) {
            ++slot;
        }
        if (slot >= record.getCount()) {
            return {};
        }
    }
    return createPartitionInSlot(mUpdate, slot, start, count, role, format);
}

std::shared_ptr<PartitionNodeGptPartition> PartitionNodeGptPartitionContainer::createPartitionInSlot(
    const PartitionNodeGptDiskUpdate& update, std::uint64_t slot, std::int64_t start, std::int64_t count,
    PartitionNodeRole role, PartitionNodeFormat format)
{
    Core::TraceScope scope(kClassName, "createPartitionInSlot");
    if (start < 0 || count <= 0 || start + count > static_cast<std::int64_t>(mDevice->getBlockCount())
        || !mChildren.overlappingNodes(start, start + count).empty()) {
        return {};
    }
    const std::shared_ptr<BlockDevice> device = makeWindow(mDevice, start, count);
    auto node = std::make_shared<PartitionNodeGptPartition>(device, update, slot);
    if (!insertNode(node)) {
        return {};
    }
    mPartitions.push_back(node);
    wipeFilesystemStart(*device, count);
    Utilities::UUID unique{};
    Utilities::getUuidServer()->createUuid(unique);
    node->updateGptRecord(gptTypeFromRoleAndFormat(role, format), unique, 0, std::u16string());
    return node;
}

bool PartitionNodeGptPartitionContainer::prepareDeleteChild(std::uint64_t index)
{
    return getGptPartition(index) != nullptr;
}

void PartitionNodeGptPartitionContainer::doDeleteChild(std::uint64_t index)
{
    Core::TraceScope scope(kClassName, "deleteChild");
    const std::shared_ptr<PartitionNodeGptPartition> node = getGptPartition(index);
    if (node == nullptr) {
        return;
    }
    mPartitions.erase(std::find(mPartitions.begin(), mPartitions.end(), node));
    node->deleteFromBootRecord();
    node->allowRemoval(true);
    mChildren.deleteNode(index);
}

template <typename Step>
bool PartitionNodeGptPartitionContainer::changeChild(std::uint64_t index, Step step)
{
    const std::shared_ptr<PartitionNodeGptPartition> node = getGptPartition(index);
    if (node == nullptr) {
        return false;
    }
    bool changed = false;
    {
        AllowResizeScope allow(*node);
        changed = step();
    }
    if (changed) {
        node->updateExtent();
    }
    return changed;
}

bool PartitionNodeGptPartitionContainer::doExpandChild(std::uint64_t index, std::int64_t newCount)
{
    Core::TraceScope scope(kClassName, "doExpandChild");
    return changeChild(index, [&] { return mChildren.expandChild(index, newCount); });
}

bool PartitionNodeGptPartitionContainer::doMoveChild(std::uint64_t index, std::int64_t newStart, bool keepEnd)
{
    Core::TraceScope scope(kClassName, "doMoveChild");
    return changeChild(index, [&] { return mChildren.moveChild(index, newStart, keepEnd); });
}

bool PartitionNodeGptPartitionContainer::doTruncateChild(std::uint64_t index, std::int64_t newCount)
{
    Core::TraceScope scope(kClassName, "doTruncateChild");
    return changeChild(index, [&] { return mChildren.truncateChild(index, newCount); });
}

} // namespace Tovra::Disk
