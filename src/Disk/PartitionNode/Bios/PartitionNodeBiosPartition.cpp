#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartition.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/BlockDevice/BlockDeviceExtent.h"
#include "Disk/PartitionNode/Bios/BiosSystemId.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBootRecord.h"
#include "Disk/PartitionNode/PartitionDescription.h"
#include "Disk/PartitionNode/PartitionNodeMessages.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"

namespace Tovra::Disk {

namespace {

[[maybe_unused]] const bool kBiosPartitionRegistered = registerNodeKind<PartitionNodeBiosPartition>();

constexpr const char* kClassName = "PartitionNodeBiosPartition";

} // namespace

bool fitsMbrEntry(std::int64_t firstBlock, std::int64_t blockCount) noexcept
{
    return firstBlock >= 0 && blockCount >= 0 && firstBlock <= 0xFFFFFFFFll && blockCount <= 0xFFFFFFFFll;
}

PartitionNodeBiosPartition::PartitionNodeBiosPartition(const std::shared_ptr<BlockDevice>& device,
                                                       const std::shared_ptr<PartitionNodeBootRecord>& bootRecord,
                                                       std::uint64_t slotIndex, std::uint64_t level)
    : mDevice(device), mBootRecord(bootRecord), mSlotIndex(slotIndex), mLevel(level)
{
    Core::TraceScope scope(kClassName, "loadConstructor");
}

PartitionNodeBiosPartition::~PartitionNodeBiosPartition() = default;

std::uint8_t PartitionNodeBiosPartition::getSystemId() const
{
    return mBootRecord != nullptr ? mBootRecord->getSystemId(mSlotIndex) : 0;
}

PartitionNodeRole PartitionNodeBiosPartition::getRole() const
{
    return roleFromBiosSystemId(getSystemId());
}

PartitionNodeFormat PartitionNodeBiosPartition::getFormat() const
{
    return formatFromBiosSystemId(getSystemId());
}

void PartitionNodeBiosPartition::setSystemId(std::uint8_t id)
{
    Core::TraceScope scope(kClassName, "setSystemId");
    if (mBootRecord == nullptr) {
        return;
    }
    mBootRecord->setSystemId(mSlotIndex, id);
    mBootRecord->flush();
}

bool PartitionNodeBiosPartition::setRoleAndFormat(PartitionNodeRole role, PartitionNodeFormat format)
{
    Core::TraceScope scope(kClassName, "setRoleAndFormat");
    if (mBootRecord == nullptr) {
        return false;
    }
    setSystemId(makeSystemId(role, format, isHidden()));
    return true;
}

bool PartitionNodeBiosPartition::isHidden() const
{
    const std::uint8_t id = getSystemId();
    return (id & 0x10) != 0 && (isHideableSystemId(id) || isDiagnosticSystemId(id));
}

bool PartitionNodeBiosPartition::isActive() const
{
    return mBootRecord != nullptr && mBootRecord->isActive(mSlotIndex);
}

bool PartitionNodeBiosPartition::hasPrimarySlot() const { return mLevel == 1; }
std::uint64_t PartitionNodeBiosPartition::getSlotNumber() const { return mSlotIndex; }
std::shared_ptr<BlockDevice> PartitionNodeBiosPartition::getBlockDevice() const { return mDevice; }

void PartitionNodeBiosPartition::setBlockDevice(const std::shared_ptr<BlockDevice>& device)
{
    mDevice = device;
}

bool PartitionNodeBiosPartition::doAcceptPre(PartitionNodeVisitor& visitor)
{
    return visitor.handlePartitionNodeBiosPartitionPre(*this);
}

void PartitionNodeBiosPartition::doAcceptPost(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeBiosPartitionPost(*this);
}

void PartitionNodeBiosPartition::doAccept(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeBiosPartition(*this);
}

bool PartitionNodeBiosPartition::doHide()
{
    Core::TraceScope scope(kClassName, "doHide");
    const std::uint8_t id = getSystemId();
    if (mBootRecord == nullptr || !isHideableSystemId(id)) {
        return false;
    }
    setSystemId(id | 0x10);
    return true;
}

void PartitionNodeBiosPartition::doUnHide()
{
    Core::TraceScope scope(kClassName, "doUnHide");
    const std::uint8_t id = getSystemId();
    if (mBootRecord != nullptr && isHideableSystemId(id)) {
        setSystemId(id & 0xEF);
    }
}

bool PartitionNodeBiosPartition::doActivate()
{
    Core::TraceScope scope(kClassName, "doActivate");
    if (mBootRecord == nullptr || !mBootRecord->setActive(mSlotIndex)) {
        return false;
    }
    mBootRecord->flush();
    return true;
}

void PartitionNodeBiosPartition::doDeActivate()
{
    Core::TraceScope scope(kClassName, "doDeActivate");
    if (mBootRecord != nullptr) {
        mBootRecord->clearActive(mSlotIndex);
        mBootRecord->flush();
    }
}

bool PartitionNodeBiosPartition::prepareForDeletion() { return true; }
bool PartitionNodeBiosPartition::prepareForTruncate(std::int64_t) { return true; }
void PartitionNodeBiosPartition::expandTo(std::int64_t) {}

bool PartitionNodeBiosPartition::needsExInt13() const
{
    const std::uint64_t count = mDevice->getBlockCount();
    const std::uint64_t last = mDevice->getAbsoluteLba(count > 0 ? count - 1 : 0);
    std::uint64_t cylinder = 0;
    std::uint64_t head = 0;
    std::uint64_t sector = 0;
    mDevice->translateLbaToChs(last, cylinder, head, sector);
    return cylinder > 1023;
}

std::uint8_t PartitionNodeBiosPartition::makeSystemId(PartitionNodeRole role, PartitionNodeFormat format,
                                                      bool hidden) const
{
    std::uint8_t id = 0x06;
    systemIdFromRoleAndFormat(role, format, id);
    if (mLevel == 1 && needsExInt13()) {
        id = lbaSystemId(id);
    }
    if (hidden && isHideableSystemId(id)) {
        id |= 0x10;
    }
    return id;
}

void PartitionNodeBiosPartition::deleteFromBootRecord()
{
    Core::TraceScope scope(kClassName, "deleteFromBootRecord");
    if (mBootRecord != nullptr) {
        mBootRecord->clearSlot(mSlotIndex);
        mBootRecord->flush();
    }
}

void PartitionNodeBiosPartition::updateBootRecord(std::uint8_t systemId, std::int64_t baseBlock)
{
    Core::TraceScope scope(kClassName, "updateBootRecord");
    if (mBootRecord == nullptr) {
        return;
    }
    std::uint64_t cylinders = 0;
    std::uint64_t heads = 0;
    std::uint64_t sectorsPerTrack = 0;
    mDevice->getChsGeometry(cylinders, heads, sectorsPerTrack);
    BlockDeviceExtent* extent = mDevice->getExtent(0);
    const std::int64_t first = baseBlock + (extent != nullptr ? extent->getStart() : 0);
    const auto count = static_cast<std::int64_t>(mDevice->getBlockCount());
    if (!fitsMbrEntry(first, count)) {
        throwPartitionGraphError(TOVRA_HERE, ERROR_PARTITION_BEYOND_MBR_LIMIT);
    }
    mBootRecord->setSlot(mSlotIndex, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count), systemId,
                         static_cast<std::uint32_t>(heads), static_cast<std::uint32_t>(sectorsPerTrack),
                         static_cast<std::int64_t>(mDevice->getAbsoluteLba(0)));
    mBootRecord->flush();
}

void PartitionNodeBiosPartition::switchBootRecord(const std::shared_ptr<PartitionNodeBootRecord>& record,
                                                  std::int64_t baseBlock)
{
    Core::TraceScope scope(kClassName, "switchBootRecord");
    const std::uint8_t id = getSystemId();
    mBootRecord = record;
    updateBootRecord(id, baseBlock);
}

std::string PartitionNodeBiosPartition::getDescription() const
{
    Core::TraceScope scope(kClassName, "getDescription");
    std::string kind;
    if (mBootRecord != nullptr) {
        kind = mBootRecord->isMaster() ? " Primary" : " Logical";
    }
    return describePartition(*mDevice, kind);
}

} // namespace Tovra::Disk
