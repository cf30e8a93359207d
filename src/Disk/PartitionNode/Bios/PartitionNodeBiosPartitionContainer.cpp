#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainer.h"

#include "Disk/PartitionNode/NodeHelpers.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDeviceExtent.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/PartitionNode/Bios/BiosSystemId.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBootRecord.h"
#include "Disk/PartitionNode/PartitionNodeSettings.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"

#include <vector>

namespace Tovra::Disk {

namespace {

[[maybe_unused]] const bool kBiosPartitionContainerRegistered = registerNodeKind<PartitionNodeBiosPartitionContainer>();

constexpr const char* kClassName = "PartitionNodeBiosPartitionContainer";



} // namespace

PartitionNodeBiosPartitionContainer::PartitionNodeBiosPartitionContainer(const std::shared_ptr<BlockDevice>& extent,
                                                                         std::int64_t lbaBase)
    : mChildren(extent), mDevice(extent), mLbaBase(lbaBase)
{
}

PartitionNodeBiosPartitionContainer::~PartitionNodeBiosPartitionContainer() = default;

PartitionNodeRole PartitionNodeBiosPartitionContainer::getRole() const
{
    return PartitionNodeRole::VolumeContainerDataArea;
}

PartitionNodeFormat PartitionNodeBiosPartitionContainer::getFormat() const
{
    return PartitionNodeFormat::BiosDataArea;
}

std::shared_ptr<BlockDevice> PartitionNodeBiosPartitionContainer::getBlockDevice() const { return mDevice; }
bool PartitionNodeBiosPartitionContainer::isContainer() const { return true; }
std::uint64_t PartitionNodeBiosPartitionContainer::getChildCount() const { return mChildren.getNodeCount(); }

PartitionNodePtr PartitionNodeBiosPartitionContainer::getChild(std::uint64_t index) const
{
    return mChildren.getNode(index);
}

bool PartitionNodeBiosPartitionContainer::doAcceptPre(PartitionNodeVisitor& visitor)
{
    return visitor.handlePartitionNodeBiosPartitionContainerPre(*this);
}

void PartitionNodeBiosPartitionContainer::doAcceptPost(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeBiosPartitionContainerPost(*this);
}

bool PartitionNodeBiosPartitionContainer::releaseExtent() { return mChildren.truncateExtent(1); }
bool PartitionNodeBiosPartitionContainer::truncateExtent(std::int64_t n)
{
    // A partition that reaches past the new end is never cut.
    if (!mChildren.overlappingNodes(n, mChildren.getEnd()).empty()) {
        return false;
    }
    return mChildren.truncateExtent(n);
}
void PartitionNodeBiosPartitionContainer::extendExtent(std::int64_t n) { mChildren.extendExtent(n); }
bool PartitionNodeBiosPartitionContainer::isReservedNode(const PartitionNode&) const { return false; }

bool PartitionNodeBiosPartitionContainer::fitsEntry(std::int64_t start, std::int64_t count) const
{
    return fitsMbrEntry(start + mLbaBase, count);
}

void PartitionNodeBiosPartitionContainer::setFinish(std::int64_t n)
{
    Core::TraceScope scope(kClassName, "setFinish");
    const auto current = static_cast<std::int64_t>(mDevice->getBlockCount());
    if (n < current) {
        mChildren.truncateExtent(n);
    } else if (n > current) {
        mChildren.extendExtent(n);
    }
    if (BlockDeviceExtent* extent = mDevice->getExtent(0)) {
        mDevice->setExtentEnd(0, static_cast<std::uint64_t>(extent->getStart() + n));
    }
}

void PartitionNodeBiosPartitionContainer::setStart(std::int64_t newStart, bool keepFinish)
{
    Core::TraceScope scope(kClassName, "setStart");
    mChildren.moveChild(0, newStart, keepFinish);
    PartitionNode::setStart(newStart, keepFinish);
}

bool PartitionNodeBiosPartitionContainer::prepareDeleteChild(std::uint64_t index)
{
    const BiosPartitionPtr node = findSlotNode(index);
    return node != nullptr && node->prepareForDeletion();
}

bool PartitionNodeBiosPartitionContainer::doExpandChild(std::uint64_t index, std::int64_t newCount)
{
    Core::TraceScope scope(kClassName, "doExpandChild");
    const BiosPartitionPtr node = findSlotNode(index);
    if (node == nullptr || !fitsEntry(node->getStart(), newCount)) {
        return false;
    }
    AllowResizeScope allow(*node);
    if (!mChildren.expandChild(index, newCount)) {
        return false;
    }
    node->expandTo(newCount);
    node->updateBootRecord(node->getSystemId(), mLbaBase);
    return true;
}

bool PartitionNodeBiosPartitionContainer::doTruncateChild(std::uint64_t index, std::int64_t newCount)
{
    Core::TraceScope scope(kClassName, "doTruncateChild");
    const BiosPartitionPtr node = findSlotNode(index);
    if (node == nullptr || !node->prepareForTruncate(newCount)) {
        return false;
    }
    AllowResizeScope allow(*node);
    if (!mChildren.truncateChild(index, newCount)) {
        return false;
    }
    node->updateBootRecord(node->getSystemId(), mLbaBase);
    return true;
}

bool PartitionNodeBiosPartitionContainer::doMoveChild(std::uint64_t index, std::int64_t newStart, bool keepEnd)
{
    Core::TraceScope scope(kClassName, "doMoveChild");
    const BiosPartitionPtr node = findSlotNode(index);
    if (node == nullptr) {
        return false;
    }
    const std::int64_t start = newStart + mLbaBase - static_cast<std::int64_t>(mDevice->getAbsoluteLba(0));
    const std::int64_t count = keepEnd ? node->getEnd() - start : node->getBlockCount();
    if (!fitsEntry(start, count)) {
        return false;
    }
    AllowResizeScope allow(*node);
    if (!mChildren.moveChild(index, start, keepEnd)) {
        return false;
    }
    node->updateBootRecord(node->getSystemId(), mLbaBase);
    return true;
}

bool PartitionNodeBiosPartitionContainer::getSlotBlockRange(const PartitionNodeBootRecord& record, std::uint64_t slot,
                                                            std::int64_t& start, std::int64_t& count)
{
    const std::int64_t l = record.getStartLba(slot);
    const std::int64_t n = record.getSectorCount(slot);
    const auto m = static_cast<std::int64_t>(mDevice->getBlockCount());
    if (l < mLbaBase) {
        return false;
    }
    auto fits = [m](std::int64_t s, std::int64_t c) { return c > 0 && s >= 0 && s + c - 1 < m; };
    if (fits(l - mLbaBase, n)) {
        start = l - mLbaBase;
        count = n;
        return true;
    }
    if (isLbaOnly()) {
        return false;
    }
    std::uint64_t cylinders = 0;
    std::uint64_t heads = 0;
    std::uint64_t sectorsPerTrack = 0;
    mDevice->getChsGeometry(cylinders, heads, sectorsPerTrack);
    const ChsAddress first = record.getStartChs(slot);
    const ChsAddress last = record.getEndChs(slot);
    if (heads == 0 || sectorsPerTrack == 0 || first.sector == 0 || last.sector == 0) {
        return false;
    }
    auto toLba = [&](const ChsAddress& chs) {
        return static_cast<std::int64_t>((chs.cylinder * heads + chs.head) * sectorsPerTrack + chs.sector - 1);
    };
    const auto base = static_cast<std::int64_t>(mDevice->getAbsoluteLba(0));
    const std::int64_t chsStart = toLba(first) - base;
    const std::int64_t chsCount = std::max<std::int64_t>(toLba(last) + 1 - toLba(first), 0);
    if (fits(chsStart, chsCount)) {
        start = chsStart;
        count = chsCount;
        return true;
    }
    return false;
}

bool PartitionNodeBiosPartitionContainer::insertNode(const PartitionNodePtr& node)
{
    Core::TraceScope scope(kClassName, "insertNode");
    return mChildren.insertNode(node);
}

bool PartitionNodeBiosPartitionContainer::placeLoadedNode(const PartitionNodePtr& node, std::uint64_t slot)
{
    const std::vector<PartitionNodePtr> overlapped = mChildren.overlappingNodes(node->getStart(), node->getEnd());
    for (const PartitionNodePtr& other : overlapped) {
        if (!isReservedNode(*other)) {
            addLoadError(kClassName, slot,
                         "Partition table entry " + std::to_string(slot + 1) + " (blocks "
                             + std::to_string(node->getStart() + mLbaBase) + " to "
                             + std::to_string(node->getEnd() + mLbaBase - 1)
                             + ") overlaps an earlier partition and was not loaded");
            return false;
        }
    }
    return overlapped.empty() && insertNode(node);
}

void PartitionNodeBiosPartitionContainer::noteEntryOutside(const PartitionNodeBootRecord& record, std::uint64_t slot)
{
    if (record.getSystemId(slot) == kGptProtectiveSystemId) {
        return;
    }
    const std::uint64_t first = record.getStartLba(slot);
    const std::uint64_t count = record.getSectorCount(slot);
    addLoadError(kClassName, slot,
                 "Partition table entry " + std::to_string(slot + 1) + " (blocks " + std::to_string(first) + " to "
                     + std::to_string(first + count - (count != 0 ? 1 : 0))
                     + ") lies beyond the end of the disk and was not loaded");
}

void PartitionNodeBiosPartitionContainer::loadPartitions()
{
    Core::TraceScope scope(kClassName, "loadPartitions");
    const BootRecordPtr record = getBootRecord();
    for (std::uint64_t i = 0; i < getSlotCount() && i < 4; ++i) {
        if (!record->isSlotUsed(i) || record->getSystemId(i) == 0) {
            continue;
        }
        BiosPartitionPtr node;
        if (isExtendedSystemId(record->getSystemId(i))) {
            node = makeContainerFromSlot(record, i);
        }
        if (node == nullptr) {
            node = makePartitionFromSlot(record, i);
        }
        if (node == nullptr) {
            noteEntryOutside(*record, i);
            continue;
        }
        placeLoadedNode(node, i);
        setSlotNode(node, i);
    }
}

std::shared_ptr<PartitionNodeBiosDisk> PartitionNodeBiosPartitionContainer::makeContainerFromSlot(
    const BootRecordPtr& record, std::uint64_t slot)
{
    Core::TraceScope scope(kClassName, "makeContainerFromSlot");
    std::int64_t start = 0;
    std::int64_t count = 0;
    if (!getSlotBlockRange(*record, slot, start, count)) {
        return {};
    }
    std::vector<std::uint8_t> block(std::max<std::uint64_t>(mDevice->getBytesPerBlock(), kBootSectorSize), 0);
    mDevice->read(static_cast<std::uint64_t>(start), 1, block.data());
    if (!hasBootSignature(block.data())) {
        return {};
    }
    return loadDiskNode(start, count, record, slot, block.data());
}

BiosPartitionPtr PartitionNodeBiosPartitionContainer::makePartitionFromSlot(const BootRecordPtr& record,
                                                                            std::uint64_t slot)
{
    Core::TraceScope scope(kClassName, "makePartitionFromSlot");
    std::int64_t start = 0;
    std::int64_t count = 0;
    if (!getSlotBlockRange(*record, slot, start, count)) {
        return {};
    }
    return std::make_shared<PartitionNodeBiosPartition>(makeWindow(mDevice, start, count), record, slot,
                                                        getNestingLevel() + 1);
}

BiosPartitionPtr PartitionNodeBiosPartitionContainer::createPartitionInSlot(const BootRecordPtr& record,
                                                                            std::uint64_t slot, std::int64_t start,
                                                                            std::int64_t count, PartitionNodeRole role,
                                                                            PartitionNodeFormat format)
{
    Core::TraceScope scope(kClassName, "createPartitionInSlot");
    if (count <= 0 || start < 0 || !fitsEntry(start, count) || !mChildren.overlappingNodes(start, start + count).empty()) {
        return {};
    }
    auto node = std::make_shared<PartitionNodeBiosPartition>(makeWindow(mDevice, start, count), record, slot,
                                                             getNestingLevel() + 1);
    if (!insertNode(node)) {
        return {};
    }
    wipeFilesystemStart(*node->getBlockDevice(), count);
    node->updateBootRecord(node->makeSystemId(role, format, false), mLbaBase);
    return node;
}

std::shared_ptr<PartitionNodeBiosDisk> PartitionNodeBiosPartitionContainer::createContainerInSlot(
    const BootRecordPtr& record, std::uint64_t slot, std::int64_t start, std::int64_t count, PartitionNodeRole role,
    PartitionNodeFormat format)
{
    Core::TraceScope scope(kClassName, "createContainerInSlot");
    if (count <= 1 || start < 0 || !fitsEntry(start, count) || !mChildren.overlappingNodes(start, start + count).empty()) {
        return {};
    }
    const std::shared_ptr<PartitionNodeBiosDisk> node = createDiskNode(start, count, record, slot);
    if (node == nullptr || !insertNode(node)) {
        return {};
    }
    node->getOwnBootRecord()->flush();
    node->updateBootRecord(node->makeSystemId(role, format, false), mLbaBase);
    return node;
}

} // namespace Tovra::Disk
