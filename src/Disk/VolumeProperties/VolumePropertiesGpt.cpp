#include "Disk/VolumeProperties/VolumePropertiesGpt.h"

#include "Core/Trace.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptMetadata.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptPartition.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"
#include "Disk/VolumeProperties/VolumePropertyIds.h"

#include <iterator>

namespace Tovra::Disk {

using Utilities::Property;
using Utilities::PropertySet;
using Utilities::PropertyTag;
using Utilities::UUID;

namespace {

constexpr const char* kClassName = "VolumePropertiesGpt";

// Copies a GPT partition's entry into the description; enters no container.
class GetGptPartitionInfoVisitor : public PartitionNodeVisitor {
public:
    explicit GetGptPartitionInfoVisitor(VolumePropertiesGpt& description) : mDescription(description)
    {
        Core::TraceScope scope("GetGptPartitionInfoVisitor", "ctor");
        mDescription.setValid(false);
    }
    ~GetGptPartitionInfoVisitor() override = default;

    bool handlePartitionNodePre(PartitionNode&) override { return false; }

    void handlePartitionNodeGptPartition(PartitionNodeGptPartition& partition) override
    {
        Core::TraceScope scope("GetGptPartitionInfoVisitor", "handlePartitionNodeGptPartition");
        const auto& record = partition.getRecord();
        if (record == nullptr) {
            return;
        }
        const std::uint64_t i = partition.getSlotIndex();
        mDescription.setValid(true);
        mDescription.setType(record->getPartitionTypeGuid(i));
        mDescription.setId(record->getUniquePartitionGuid(i));
        mDescription.setAttributes(record->getAttributes(i));
        mDescription.setName(record->GptRecord::getName(i));
    }

private:
    VolumePropertiesGpt& mDescription;
};

} // namespace

VolumePropertiesGpt::VolumePropertiesGpt(const PartitionNode& node)
{
    Core::TraceScope scope(kClassName, "load-ctor");
    GetGptPartitionInfoVisitor visitor(*this);
    const_cast<PartitionNode&>(node).accept(visitor);
}

VolumePropertiesGpt::VolumePropertiesGpt()
{
    Core::TraceScope scope(kClassName, "ctor");
}

VolumePropertiesGpt::VolumePropertiesGpt(const PropertySet& set) : VolumePropertiesGpt()
{
    read(set);
}

VolumePropertiesGpt::~VolumePropertiesGpt()
{
    Core::TraceScope scope(kClassName, "dtor");
}

void VolumePropertiesGpt::read(const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "read");
    static const std::uint32_t kIds[] = {PID_PARTITION_TYPE, PID_PARTITION_ATTRIBUTES, PID_PARTITION_NAME,
                                         PID_PARTITION_ID};
    mValid = true;
    mSet = set.subset(kIds, std::size(kIds));
}

void VolumePropertiesGpt::write(PropertySet& set) const
{
    Core::TraceScope scope(kClassName, "write");
    set = PropertySet::merge(mSet, set);
}

bool VolumePropertiesGpt::matchRealVolume(const VolumePropertiesGpt& real) const
{
    Core::TraceScope scope(kClassName, "matchRealVolume");
    return mValid && real.mValid && !(mSet != real.mSet);
}

bool VolumePropertiesGpt::has(std::uint32_t id, std::uint8_t tag) const
{
    return mSet.contains(id) && mSet[id].getTag() == tag;
}

UUID VolumePropertiesGpt::getType() const
{
    Core::TraceScope scope(kClassName, "getType");
    return mSet[PID_PARTITION_TYPE].getUuid();
}

UUID VolumePropertiesGpt::getId() const
{
    Core::TraceScope scope(kClassName, "getId");
    return mSet[PID_PARTITION_ID].getUuid();
}

std::uint64_t VolumePropertiesGpt::getAttributes() const
{
    Core::TraceScope scope(kClassName, "getAttributes");
    return mSet[PID_PARTITION_ATTRIBUTES].getUInt64();
}

std::u16string VolumePropertiesGpt::getName() const
{
    Core::TraceScope scope(kClassName, "getName");
    return mSet[PID_PARTITION_NAME].getUcs2String();
}

bool VolumePropertiesGpt::isTypeAvailable() const { return has(PID_PARTITION_TYPE, PropertyTag::kUuid); }
bool VolumePropertiesGpt::isIdAvailable() const { return has(PID_PARTITION_ID, PropertyTag::kUuid); }
bool VolumePropertiesGpt::isAttributesAvailable() const { return has(PID_PARTITION_ATTRIBUTES, PropertyTag::kUInt64); }
bool VolumePropertiesGpt::isNameAvailable() const { return has(PID_PARTITION_NAME, PropertyTag::kUcs2String); }

void VolumePropertiesGpt::setType(const UUID& type)
{
    Core::TraceScope scope(kClassName, "setType");
    mSet.set(Property(PID_PARTITION_TYPE, type));
}

void VolumePropertiesGpt::setId(const UUID& id)
{
    Core::TraceScope scope(kClassName, "setId");
    mSet.set(Property(PID_PARTITION_ID, id));
}

void VolumePropertiesGpt::setAttributes(std::uint64_t attributes)
{
    Core::TraceScope scope(kClassName, "setAttributes");
    mSet.set(Property(PID_PARTITION_ATTRIBUTES, attributes));
}

void VolumePropertiesGpt::setName(const std::u16string& name)
{
    Core::TraceScope scope(kClassName, "setName");
    mSet.set(Property(PID_PARTITION_NAME, name));
}

} // namespace Tovra::Disk
