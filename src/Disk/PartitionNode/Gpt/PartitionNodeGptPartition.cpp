#include "Disk/PartitionNode/Gpt/PartitionNodeGptPartition.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/Gpt/GptPartitionType.h"
#include "Disk/PartitionNode/PartitionDescription.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"

namespace Tovra::Disk {

namespace {

[[maybe_unused]] const bool kGptPartitionRegistered = registerNodeKind<PartitionNodeGptPartition>();

constexpr const char* kClassName = "PartitionNodeGptPartition";

} // namespace

PartitionNodeGptPartition::PartitionNodeGptPartition(const std::shared_ptr<BlockDevice>& device,
                                                     const PartitionNodeGptDiskUpdate& update, std::uint64_t slotIndex)
    : mDevice(device), mUpdate(update), mSlotIndex(slotIndex)
{
    Core::TraceScope scope(kClassName, "loadConstructor");
}

PartitionNodeGptPartition::~PartitionNodeGptPartition() = default;

Utilities::UUID PartitionNodeGptPartition::getPartitionTypeGuid() const
{
    return mUpdate.primaryRecord->getPartitionTypeGuid(mSlotIndex);
}

PartitionNodeRole PartitionNodeGptPartition::getRole() const { return roleFromGptType(getPartitionTypeGuid()); }
PartitionNodeFormat PartitionNodeGptPartition::getFormat() const { return formatFromGptType(getPartitionTypeGuid()); }

void PartitionNodeGptPartition::setPartitionTypeGuid(const Utilities::UUID& type)
{
    Core::TraceScope scope(kClassName, "setPartitionTypeGuid");
    mUpdate.primaryRecord->setPartitionTypeGuid(mSlotIndex, type);
    mUpdate.flush();
}

bool PartitionNodeGptPartition::setRoleAndFormat(PartitionNodeRole role, PartitionNodeFormat format)
{
    setPartitionTypeGuid(gptTypeFromRoleAndFormat(role, format));
    return true;
}

std::string PartitionNodeGptPartition::getDescription() const
{
    Core::TraceScope scope(kClassName, "getDescription");
    return describePartition(*mDevice, "");
}

bool PartitionNodeGptPartition::hasPrimarySlot() const { return true; }
std::uint64_t PartitionNodeGptPartition::getSlotNumber() const { return mSlotIndex; }

std::string PartitionNodeGptPartition::getUniqueId() const
{
    return Utilities::uuidToString(mUpdate.primaryRecord->getUniquePartitionGuid(mSlotIndex));
}

std::u16string PartitionNodeGptPartition::getName() const
{
    return mUpdate.primaryRecord->getName(mSlotIndex);
}

std::shared_ptr<BlockDevice> PartitionNodeGptPartition::getBlockDevice() const { return mDevice; }

void PartitionNodeGptPartition::setBlockDevice(const std::shared_ptr<BlockDevice>& device)
{
    mDevice = device;
}

void PartitionNodeGptPartition::doAccept(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeGptPartition(*this);
}

void PartitionNodeGptPartition::doSetName(const std::u16string& name)
{
    Core::TraceScope scope(kClassName, "doSetName");
    mUpdate.primaryRecord->setName(mSlotIndex, name);
    mUpdate.flush();
}

void PartitionNodeGptPartition::updateGptRecord(const Utilities::UUID& type, const Utilities::UUID& unique,
                                                std::uint64_t attributes, const std::u16string& name)
{
    Core::TraceScope scope(kClassName, "updateGptRecord");
    mUpdate.primaryRecord->setEntry(mSlotIndex, type, unique, mDevice->getAbsoluteLba(0), mDevice->getBlockCount(),
                                    attributes, name);
    mUpdate.flush();
}

void PartitionNodeGptPartition::updateExtent()
{
    Core::TraceScope scope(kClassName, "updateExtent");
    mUpdate.primaryRecord->setFirstLba(mSlotIndex, mDevice->getAbsoluteLba(0));
    mUpdate.primaryRecord->setBlockCount(mSlotIndex, mDevice->getBlockCount());
    mUpdate.flush();
}

void PartitionNodeGptPartition::deleteFromBootRecord()
{
    Core::TraceScope scope(kClassName, "deleteFromBootRecord");
    mUpdate.primaryRecord->clearEntry(mSlotIndex);
    mUpdate.flush();
}

} // namespace Tovra::Disk
