#include "Disk/VolumeContainer/VolumePropertiesLvm.h"

#include "Core/Trace.h"
#include "Disk/VolumeContainer/LvmLogicalVolume.h"
#include "Disk/Lvm/LvmPropertyIds.h"
#include "Utilities/Properties/PropertyIdRegistry.h"

#include <iterator>

namespace Tovra::Disk {

using Utilities::Property;
using Utilities::PropertySet;
using Utilities::PropertyTag;

namespace {

constexpr const char* kClassName = "VolumePropertiesLvm";

#define TOVRA_REGISTER(name) Utilities::registerPropertyIdName(#name, name)

[[maybe_unused]] const std::uint32_t kRegisteredIds[] = {
    TOVRA_REGISTER(PID_VG_NAME),          TOVRA_REGISTER(PID_VG_ID),           TOVRA_REGISTER(PID_VG_EXTENT_SIZE),
    TOVRA_REGISTER(PID_VG_CONFIG),        TOVRA_REGISTER(PID_LV_NAME),         TOVRA_REGISTER(PID_LV_ID),
    TOVRA_REGISTER(PID_LV_TYPE),          TOVRA_REGISTER(PID_LV_STATUS),       TOVRA_REGISTER(PID_LV_SEGMENT_COUNT),
    TOVRA_REGISTER(PID_LV_STRIPE_COUNT),  TOVRA_REGISTER(PID_ALLOW_MULTISEGMENT_LV),
    TOVRA_REGISTER(PID_LV_DISK_RESTRICTION), TOVRA_REGISTER(PID_PV_START_SECTOR), TOVRA_REGISTER(PID_PV_PS),
    TOVRA_REGISTER(PID_LV_PS),            TOVRA_REGISTER(PID_LVM_CONTAINER_PS),
};

#undef TOVRA_REGISTER

constexpr std::uint32_t kVolumeIds[] = {
    PID_VG_NAME,          PID_LV_NAME,         PID_LV_ID,           PID_LV_TYPE,
    PID_LV_STATUS,        PID_LV_SEGMENT_COUNT, PID_LV_STRIPE_COUNT, PID_ALLOW_MULTISEGMENT_LV,
    PID_LV_DISK_RESTRICTION, PID_PV_START_SECTOR,
};

constexpr std::uint32_t kGroupIds[] = {PID_VG_NAME, PID_VG_ID, PID_VG_EXTENT_SIZE, PID_VG_CONFIG};

} // namespace

VolumePropertiesLvm::VolumePropertiesLvm()
{
    Core::TraceScope scope(kClassName, "ctor");
}

VolumePropertiesLvm::VolumePropertiesLvm(const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "ctor");
    read(set);
}

VolumePropertiesLvm::VolumePropertiesLvm(const std::string& groupName, const LvmConfig::Node& section)
{
    Core::TraceScope scope(kClassName, "load-ctor");
    setVolumeGroup(groupName);
    const bool hasSegment = section.has("segment1");
    const std::string type = hasSegment ? lvmText(section["segment1"], "type") : std::string();
    if (!type.empty()) {
        setType(type);
    }
    setId(lvmText(section, "id"));
    setName(section.getName());
    setStatus(section.has("status") ? section["status"].asString() : LvmConfig::Node("status", LvmConfig::NodeKind::Set).asString());
    setSegmentCount(section.has("segment_count") ? section["segment_count"].asLong() : 0);
    if (hasSegment && section["segment1"].has("stripe_count")) {
        setStripeCount(section["segment1"]["stripe_count"].asLong());
    }
}

VolumePropertiesLvm::~VolumePropertiesLvm()
{
    Core::TraceScope scope(kClassName, "dtor");
}

void VolumePropertiesLvm::read(const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "read");
    mSet = set.subset(kVolumeIds, std::size(kVolumeIds));
    mValid = true;
}

void VolumePropertiesLvm::write(PropertySet& set) const
{
    Core::TraceScope scope(kClassName, "write");
    set = PropertySet::merge(mSet, set);
}

bool VolumePropertiesLvm::matchRealVolume(const VolumePropertiesLvm& real) const
{
    Core::TraceScope scope(kClassName, "matchRealVolume");
    return mValid && real.mValid && !(mSet != real.mSet);
}

#define TOVRA_LVM_PROPERTY(Name, id, Type, Param, getter)                                                                  \
    Type VolumePropertiesLvm::get##Name() const                                                                   \
    {                                                                                                             \
        Core::TraceScope scope(kClassName, "get" #Name);                                                          \
        return mSet[id].getter();                                                                                 \
    }                                                                                                             \
    void VolumePropertiesLvm::set##Name(Param value)                                                        \
    {                                                                                                             \
        Core::TraceScope scope(kClassName, "set" #Name);                                                          \
        mSet.set(Property(id, value));                                                                            \
    }                                                                                                             \
    bool VolumePropertiesLvm::has##Name() const { return mSet.contains(id); }

TOVRA_LVM_PROPERTY(VolumeGroup, PID_VG_NAME, std::string, const std::string&, getString)
TOVRA_LVM_PROPERTY(Name, PID_LV_NAME, std::string, const std::string&, getString)
TOVRA_LVM_PROPERTY(Type, PID_LV_TYPE, std::string, const std::string&, getString)
TOVRA_LVM_PROPERTY(Status, PID_LV_STATUS, std::string, const std::string&, getString)
TOVRA_LVM_PROPERTY(SegmentCount, PID_LV_SEGMENT_COUNT, std::int32_t, std::int32_t, getInt32)
TOVRA_LVM_PROPERTY(StripeCount, PID_LV_STRIPE_COUNT, std::int32_t, std::int32_t, getInt32)
TOVRA_LVM_PROPERTY(AllowMultiSegmentLv, PID_ALLOW_MULTISEGMENT_LV, bool, bool, getBool)
TOVRA_LVM_PROPERTY(DiskRestriction, PID_LV_DISK_RESTRICTION, std::uint32_t, std::uint32_t, getUInt32)
TOVRA_LVM_PROPERTY(PvStartSector, PID_PV_START_SECTOR, std::uint64_t, std::uint64_t, getUInt64)

#undef TOVRA_LVM_PROPERTY

std::string VolumePropertiesLvm::getId() const
{
    Core::TraceScope scope(kClassName, "getId");
    return stripLvmUuid(mSet[PID_LV_ID].getString());
}

void VolumePropertiesLvm::setId(const std::string& value)
{
    Core::TraceScope scope(kClassName, "setId");
    mSet.set(Property(PID_LV_ID, value));
}

bool VolumePropertiesLvm::hasId() const
{
    return mSet.contains(PID_LV_ID);
}

LvmVolumeGroupProperties::LvmVolumeGroupProperties()
{
    Core::TraceScope scope("LvmVolumeGroupProperties", "ctor");
}

LvmVolumeGroupProperties::LvmVolumeGroupProperties(const LvmConfig& config)
{
    Core::TraceScope scope("LvmVolumeGroupProperties", "load-ctor");
    const LvmConfig::Node& group = config.vg();
    setName(group.getName());
    setId(group["id"].asString());
    setExtentSize(group["extent_size"].asUInt64());
    setConfig(config.root().asString());
}

LvmVolumeGroupProperties::~LvmVolumeGroupProperties()
{
    Core::TraceScope scope("LvmVolumeGroupProperties", "dtor");
}

std::string LvmVolumeGroupProperties::getName() const { return mSet[PID_VG_NAME].getString(); }
std::string LvmVolumeGroupProperties::getId() const { return stripLvmUuid(mSet[PID_VG_ID].getString()); }
bool LvmVolumeGroupProperties::hasId() const { return mSet.contains(PID_VG_ID); }
std::uint64_t LvmVolumeGroupProperties::getExtentSize() const { return mSet[PID_VG_EXTENT_SIZE].getUInt64(); }
std::string LvmVolumeGroupProperties::getConfig() const { return mSet[PID_VG_CONFIG].getString(); }
void LvmVolumeGroupProperties::setName(const std::string& value) { mSet.set(Property(PID_VG_NAME, value)); }
void LvmVolumeGroupProperties::setId(const std::string& value) { mSet.set(Property(PID_VG_ID, value)); }
void LvmVolumeGroupProperties::setExtentSize(std::uint64_t value) { mSet.set(Property(PID_VG_EXTENT_SIZE, value)); }
void LvmVolumeGroupProperties::setConfig(const std::string& value) { mSet.set(Property(PID_VG_CONFIG, value)); }

void LvmVolumeGroupProperties::load(const PropertySet& set)
{
    mFound = true;
    mSet = set.subset(kGroupIds, std::size(kGroupIds));
}

void LvmVolumeGroupProperties::findByName(const Property& sets, const std::string& name)
{
    mFound = false;
    for (std::size_t i = 0; i < sets.getCount(); ++i) {
        const PropertySet set = sets.getPropertySet(i);
        if (set.contains(PID_VG_NAME) && set[PID_VG_NAME].getString() == name) {
            load(set);
            return;
        }
    }
}

bool LvmVolumeGroupProperties::isWellFormed(const Property& sets)
{
    if (sets.getTag() != PropertyTag::kPropertySet) {
        return false;
    }
    const auto typed = [](const PropertySet& set, std::uint32_t id, std::uint8_t tag, bool required) {
        return set.contains(id) ? set[id].getTag() == tag && set[id].getCount() == 1 : !required;
    };
    for (std::size_t i = 0; i < sets.getCount(); ++i) {
        const PropertySet set = sets.getPropertySet(i);
        if (!typed(set, PID_VG_NAME, PropertyTag::kString, true) ||
            !typed(set, PID_VG_EXTENT_SIZE, PropertyTag::kUInt64, true) ||
            !typed(set, PID_VG_ID, PropertyTag::kString, false) ||
            !typed(set, PID_VG_CONFIG, PropertyTag::kString, false)) {
            return false;
        }
    }
    return true;
}

void LvmVolumeGroupProperties::write(PropertySet& set) const
{
    set = PropertySet::merge(mSet, set);
}

} // namespace Tovra::Disk
