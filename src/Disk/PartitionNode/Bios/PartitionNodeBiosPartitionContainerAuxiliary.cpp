#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerAuxiliary.h"

#include "Core/Trace.h"
#include "Disk/PartitionNode/Bios/BiosSystemId.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBootRecord.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"

namespace Tovra::Disk {

namespace {

[[maybe_unused]] const bool kBiosPartitionContainerAuxiliaryRegistered = registerNodeKind<PartitionNodeBiosPartitionContainerAuxiliary, PartitionNodeBiosPartitionContainer>();

constexpr const char* kClassName = "PartitionNodeBiosPartitionContainerAuxiliary";

} // namespace

PartitionNodeBiosPartitionContainerAuxiliary::PartitionNodeBiosPartitionContainerAuxiliary(
    const std::shared_ptr<BlockDevice>& extent, std::int64_t lbaBase, const BootRecordPtr& bootRecord,
    std::uint64_t level, bool lbaOnly)
    : PartitionNodeBiosPartitionContainer(extent, lbaBase), mLbaOnly(lbaOnly), mLevel(level), mBootRecord(bootRecord)
{
    Core::TraceScope scope(kClassName, "constructor");
    loadPartitions();
}

PartitionNodeBiosPartitionContainerAuxiliary::~PartitionNodeBiosPartitionContainerAuxiliary() = default;

BootRecordPtr PartitionNodeBiosPartitionContainerAuxiliary::getBootRecord() const { return mBootRecord; }
std::uint64_t PartitionNodeBiosPartitionContainerAuxiliary::getNestingLevel() const { return mLevel; }
std::uint64_t PartitionNodeBiosPartitionContainerAuxiliary::getSlotCount() const { return 1; }
bool PartitionNodeBiosPartitionContainerAuxiliary::isLbaOnly() const { return mLbaOnly; }

bool PartitionNodeBiosPartitionContainerAuxiliary::doAcceptPre(PartitionNodeVisitor& visitor)
{
    return visitor.handlePartitionNodeBiosPartitionContainerAuxiliaryPre(*this);
}

void PartitionNodeBiosPartitionContainerAuxiliary::doAcceptPost(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeBiosPartitionContainerAuxiliaryPost(*this);
}

BiosPartitionPtr PartitionNodeBiosPartitionContainerAuxiliary::findSlotNode(std::uint64_t index) const
{
    const PartitionNodePtr child = getChild(index);
    return child != nullptr && child == mLogical ? mLogical : BiosPartitionPtr();
}

void PartitionNodeBiosPartitionContainerAuxiliary::setSlotNode(const BiosPartitionPtr& node, std::uint64_t)
{
    mLogical = node;
}

std::shared_ptr<PartitionNodeBiosDisk> PartitionNodeBiosPartitionContainerAuxiliary::createDiskNode(
    std::int64_t, std::int64_t, const BootRecordPtr&, std::uint64_t)
{
    return {};
}

std::shared_ptr<PartitionNodeBiosDisk> PartitionNodeBiosPartitionContainerAuxiliary::loadDiskNode(
    std::int64_t, std::int64_t, const BootRecordPtr&, std::uint64_t, const std::uint8_t*)
{
    return {};
}

PartitionNodePtr PartitionNodeBiosPartitionContainerAuxiliary::doAddChild(std::int64_t start, std::int64_t count,
                                                                          PartitionNodeRole role,
                                                                          PartitionNodeFormat format,
                                                                          bool useGivenSlot, std::uint64_t slot)
{
    Core::TraceScope scope(kClassName, "doAddChild");
    std::uint8_t type = 0x06;
    systemIdFromRoleAndFormat(role, format, type);
    if (mLogical != nullptr || (useGivenSlot && slot != 0) || isExtendedSystemId(type)) {
        return {};
    }
    mLogical = createPartitionInSlot(mBootRecord, 0, start, count, role, format);
    return mLogical;
}

void PartitionNodeBiosPartitionContainerAuxiliary::doDeleteChild(std::uint64_t index)
{
    Core::TraceScope scope(kClassName, "deleteChild");
    if (mLogical == nullptr || getChild(index) != mLogical) {
        return;
    }
    mLogical->deleteFromBootRecord();
    mLogical->allowRemoval(true);
    mLogical.reset();
    mChildren.deleteNode(index);
}

} // namespace Tovra::Disk
