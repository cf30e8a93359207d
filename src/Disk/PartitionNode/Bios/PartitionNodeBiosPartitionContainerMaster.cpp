#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerMaster.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDeviceExtent.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/PartitionNode/Bios/BiosReservedPartitionType.h"
#include "Disk/PartitionNode/Bios/BiosSystemId.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBootRecord.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"

#include <cstdio>

namespace Tovra::Disk {

namespace {

[[maybe_unused]] const bool kBiosPartitionContainerMasterRegistered = registerNodeKind<PartitionNodeBiosPartitionContainerMaster, PartitionNodeBiosPartitionContainer>();

constexpr const char* kClassName = "PartitionNodeBiosPartitionContainerMaster";

} // namespace

PartitionNodeBiosPartitionContainerMaster::PartitionNodeBiosPartitionContainerMaster(
    const std::shared_ptr<BlockDevice>& extent, std::int64_t lbaBase, const BootRecordPtr& bootRecord,
    std::uint64_t level)
    : PartitionNodeBiosPartitionContainer(extent, lbaBase), mBootRecord(bootRecord), mLevel(level)
{
    Core::TraceScope scope(kClassName, "Constructor");
    loadReservedAreas();
    loadPartitions();
}

PartitionNodeBiosPartitionContainerMaster::~PartitionNodeBiosPartitionContainerMaster() = default;

BootRecordPtr PartitionNodeBiosPartitionContainerMaster::getBootRecord() const { return mBootRecord; }
std::uint64_t PartitionNodeBiosPartitionContainerMaster::getNestingLevel() const { return mLevel; }
std::uint64_t PartitionNodeBiosPartitionContainerMaster::getSlotCount() const { return mBootRecord->getSlotCount(); }
bool PartitionNodeBiosPartitionContainerMaster::isLbaOnly() const { return false; }

std::string PartitionNodeBiosPartitionContainerMaster::getUniqueId() const
{
    char text[16];
    std::snprintf(text, sizeof text, "%8x", static_cast<unsigned>(mBootRecord->getWindowsNtId()));
    return text;
}

bool PartitionNodeBiosPartitionContainerMaster::canSetFinish(std::int64_t newFinish) const
{
    if (newFinish >= getEnd()) {
        return true;
    }
    const std::int64_t limit = newFinish - getStart();
    for (std::uint64_t i = 0; i < getChildCount(); ++i) {
        const PartitionNodePtr child = getChild(i);
        if (!child->isUnallocated() && child->getEnd() > limit) {
            return false;
        }
    }
    return true;
}

bool PartitionNodeBiosPartitionContainerMaster::doAcceptPre(PartitionNodeVisitor& visitor)
{
    return visitor.handlePartitionNodeBiosPartitionContainerMasterPre(*this);
}

void PartitionNodeBiosPartitionContainerMaster::doAcceptPost(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeBiosPartitionContainerMasterPost(*this);
}

BiosPartitionPtr PartitionNodeBiosPartitionContainerMaster::findSlotNode(std::uint64_t index) const
{
    const PartitionNodePtr child = getChild(index);
    for (const BiosPartitionPtr& node : mSlots) {
        if (node != nullptr && node == child) {
            return node;
        }
    }
    return {};
}

void PartitionNodeBiosPartitionContainerMaster::setSlotNode(const BiosPartitionPtr& node, std::uint64_t slot)
{
    if (slot < mSlots.size()) {
        mSlots[slot] = node;
    }
}

std::shared_ptr<PartitionNodeBiosDisk> PartitionNodeBiosPartitionContainerMaster::createDiskNode(
    std::int64_t start, std::int64_t count, const BootRecordPtr& record, std::uint64_t slot)
{
    const std::shared_ptr<BlockDevice> device = getBlockDevice();
    auto extent = std::make_shared<BlockDeviceSingleExtent>(device->getManager(), device,
                                                            static_cast<std::uint64_t>(start),
                                                            static_cast<std::uint64_t>(count));
    return std::make_shared<PartitionNodeBiosDisk>(PartitionNodeBiosDisk::Kind::Extended, extent, record, slot,
                                                   mLevel + 1, true, nullptr);
}

std::shared_ptr<PartitionNodeBiosDisk> PartitionNodeBiosPartitionContainerMaster::loadDiskNode(
    std::int64_t start, std::int64_t count, const BootRecordPtr& record, std::uint64_t slot, const std::uint8_t* sector)
{
    const std::shared_ptr<BlockDevice> device = getBlockDevice();
    auto extent = std::make_shared<BlockDeviceSingleExtent>(device->getManager(), device,
                                                            static_cast<std::uint64_t>(start),
                                                            static_cast<std::uint64_t>(count));
    return std::make_shared<PartitionNodeBiosDisk>(PartitionNodeBiosDisk::Kind::Extended, extent, record, slot,
                                                   mLevel + 1, true, sector);
}

PartitionNodePtr PartitionNodeBiosPartitionContainerMaster::doAddChild(std::int64_t start, std::int64_t count,
                                                                       PartitionNodeRole role,
                                                                       PartitionNodeFormat format, bool useGivenSlot,
                                                                       std::uint64_t slot)
{
    Core::TraceScope scope(kClassName, "doAddChild");
    if (useGivenSlot) {
        if (slot >= 4 || mSlots[slot] != nullptr) {
            return {};
        }
    } else {
        slot = 0;
        while (slot < 4 && mSlots[slot] != nullptr) {
            ++slot;
        }
        if (slot == 4) {
            return {};
        }
    }
    std::uint8_t type = 0x06;
    systemIdFromRoleAndFormat(role, format, type);
    BiosPartitionPtr node;
    if (isExtendedSystemId(type)) {
        node = createContainerInSlot(mBootRecord, slot, start, count, role, format);
    } else {
        node = createPartitionInSlot(mBootRecord, slot, start, count, role, format);
    }
    if (node != nullptr) {
        mSlots[slot] = node;
    }
    return node;
}

void PartitionNodeBiosPartitionContainerMaster::doDeleteChild(std::uint64_t index)
{
    Core::TraceScope scope(kClassName, "doDeleteChild");
    const BiosPartitionPtr node = findSlotNode(index);
    if (node == nullptr) {
        return;
    }
    node->deleteFromBootRecord();
    node->allowRemoval(true);
    for (BiosPartitionPtr& slot : mSlots) {
        if (slot == node) {
            slot.reset();
        }
    }
    mChildren.deleteNode(index);
}

void PartitionNodeBiosPartitionContainerMaster::loadReservedAreas()
{
    Core::TraceScope scope(kClassName, "loadReservedAreas");
    if (!BiosReservedPartitionTypeRegistry::exists()) {
        return;
    }
    BiosReservedPartitionTypeRegistry& registry = BiosReservedPartitionTypeRegistry::instance();
    for (std::size_t i = 0; i < registry.size(); ++i) {
        registry.get(i)->loadReserved(*this, getLbaBase());
    }
}

bool PartitionNodeBiosPartitionContainerMaster::insertReservedNode(const PartitionNodePtr& node)
{
    Core::TraceScope scope(kClassName, "insertReservedNode");
    if (!insertNode(node)) {
        return false;
    }
    mReserved.push_back(node);
    return true;
}

bool PartitionNodeBiosPartitionContainerMaster::isReservedNode(const PartitionNode& node) const
{
    for (const PartitionNodePtr& reserved : mReserved) {
        if (reserved.get() == &node) {
            return true;
        }
    }
    return false;
}

std::int64_t PartitionNodeBiosPartitionContainerMaster::adjustBlockCount(std::int64_t n)
{
    Core::TraceScope scope(kClassName, "adjustBlockCount");
    const PartitionNodePtr last = getChild(getChildCount() - 1);
    if (last == nullptr || !last->isUnallocated()) {
        return static_cast<std::int64_t>(getBlockDevice()->getBlockCount());
    }
    n = std::max(n, last->getStart());
    if (mChildren.truncateExtent(n)) {
        const std::shared_ptr<BlockDevice> device = getBlockDevice();
        device->setExtentEnd(0, static_cast<std::uint64_t>(device->getExtent(0)->getStart() + n));
    }
    return n;
}

} // namespace Tovra::Disk
