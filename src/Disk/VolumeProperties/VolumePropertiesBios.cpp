#include "Disk/VolumeProperties/VolumePropertiesBios.h"

#include "Core/Trace.h"
#include "Disk/VolumeProperties/VolumePropertyIds.h"

namespace Tovra::Disk {

using Utilities::Property;
using Utilities::PropertySet;
using Utilities::PropertyTag;

namespace {

constexpr const char* kClassName = "VolumePropertiesBios";

// A CHS key counts only as a nested set that holds all three values.
bool readChs(const PropertySet& set, std::uint32_t id, ChsAddress& chs)
{
    if (!set.contains(id) || set[id].getTag() != PropertyTag::kPropertySet || set[id].getCount() < 1) {
        return false;
    }
    const PropertySet nested = set[id].getPropertySet();
    if (!nested.contains(PID_CYLINDER) || !nested.contains(PID_HEAD) || !nested.contains(PID_SECTOR)) {
        return false;
    }
    chs.cylinder = nested[PID_CYLINDER].getUInt32();
    chs.head = nested[PID_HEAD].getUInt32();
    chs.sector = nested[PID_SECTOR].getUInt32();
    return true;
}

void writeChs(PropertySet& set, std::uint32_t id, bool available, const ChsAddress& chs)
{
    set.erase(id);
    if (!available) {
        return;
    }
    PropertySet nested;
    nested.insert(Property(PID_CYLINDER, chs.cylinder));
    nested.insert(Property(PID_HEAD, chs.head));
    nested.insert(Property(PID_SECTOR, chs.sector));
    set.insert(Property(id, nested));
}

template <typename T>
void writeValue(PropertySet& set, std::uint32_t id, bool available, T value)
{
    set.erase(id);
    if (available) {
        set.insert(Property(id, value));
    }
}

} // namespace

VolumePropertiesBios::VolumePropertiesBios()
{
    Core::TraceScope scope(kClassName, "ctor");
}

VolumePropertiesBios::VolumePropertiesBios(const PropertySet& set) : VolumePropertiesBios()
{
    read(set);
}

VolumePropertiesBios::~VolumePropertiesBios()
{
    Core::TraceScope scope(kClassName, "dtor");
}

std::uint8_t VolumePropertiesBios::getSystemId() const
{
    Core::TraceScope scope(kClassName, "getSystemId");
    return mSystemId;
}

void VolumePropertiesBios::setSystemId(std::uint8_t id)
{
    Core::TraceScope scope(kClassName, "setSystemId");
    mSystemId = id;
    mSystemIdAvailable = true;
}

std::uint64_t VolumePropertiesBios::getSlotNumber() const
{
    Core::TraceScope scope(kClassName, "getSlotNumber");
    return mSlotNumber;
}

void VolumePropertiesBios::setSlotNumber(std::uint64_t slot)
{
    Core::TraceScope scope(kClassName, "setSlotNumber");
    mSlotNumber = slot;
    mSlotNumberAvailable = true;
}

void VolumePropertiesBios::setSlotNumberUnavailable()
{
    Core::TraceScope scope(kClassName, "setSlotNumberUnavailable");
    mSlotNumberAvailable = false;
}

std::int64_t VolumePropertiesBios::getParentBootRecordSector() const
{
    Core::TraceScope scope(kClassName, "getParentBootRecordSector");
    return mParentSector;
}

void VolumePropertiesBios::setParentBootRecordSector(std::int64_t sector)
{
    Core::TraceScope scope(kClassName, "setParentBootRecordSector");
    mParentSector = sector;
    mParentSectorAvailable = true;
}

void VolumePropertiesBios::setParentBootRecordSectorUnavailable()
{
    Core::TraceScope scope(kClassName, "setParentBootRecordSectorUnavailable");
    mParentSectorAvailable = false;
}

std::int64_t VolumePropertiesBios::getBootRecordSector() const
{
    Core::TraceScope scope(kClassName, "getBootRecordSector");
    return mSector;
}

void VolumePropertiesBios::setBootRecordSector(std::int64_t sector)
{
    Core::TraceScope scope(kClassName, "setBootRecordSector");
    mSector = sector;
    mSectorAvailable = true;
}

void VolumePropertiesBios::read(const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "read");
    mValid = true;
    mVolumeType = set.contains(PID_VOLUME_TYPE) ? set[PID_VOLUME_TYPE].getUInt32() : kNotSet;
    mSystemIdAvailable = set.contains(PID_SYSTEM_ID);
    if (mSystemIdAvailable) {
        mSystemId = set[PID_SYSTEM_ID].getUInt8();
    }
    mSlotNumberAvailable = set.contains(PID_PARENT_BOOT_RECORD_SLOT_NUMBER);
    if (mSlotNumberAvailable) {
        mSlotNumber = set[PID_PARENT_BOOT_RECORD_SLOT_NUMBER].getUInt64();
    }
    mParentSectorAvailable = set.contains(PID_PARENT_BOOT_RECORD_SECTOR_OFFSET);
    if (mParentSectorAvailable) {
        mParentSector = set[PID_PARENT_BOOT_RECORD_SECTOR_OFFSET].getInt64();
    }
    mSectorAvailable = set.contains(PID_BOOT_RECORD_SECTOR_OFFSET);
    if (mSectorAvailable) {
        mSector = set[PID_BOOT_RECORD_SECTOR_OFFSET].getInt64();
    }
    mStartMaxedOutAvailable = set.contains(PID_START_CHS_MAXED_OUT);
    if (mStartMaxedOutAvailable) {
        mStartMaxedOut = set[PID_START_CHS_MAXED_OUT].getBool();
    }
    mEndMaxedOutAvailable = set.contains(PID_END_CHS_MAXED_OUT);
    if (mEndMaxedOutAvailable) {
        mEndMaxedOut = set[PID_END_CHS_MAXED_OUT].getBool();
    }
    mStartChsAvailable = readChs(set, PID_START_CHS, mStartChs);
    mEndChsAvailable = readChs(set, PID_END_CHS, mEndChs);
}

void VolumePropertiesBios::write(PropertySet& set) const
{
    Core::TraceScope scope(kClassName, "write");
    writeValue(set, PID_VOLUME_TYPE, mVolumeType != kNotSet, mVolumeType);
    writeValue(set, PID_SYSTEM_ID, mSystemIdAvailable, mSystemId);
    writeValue(set, PID_PARENT_BOOT_RECORD_SLOT_NUMBER, mSlotNumberAvailable, mSlotNumber);
    writeValue(set, PID_PARENT_BOOT_RECORD_SECTOR_OFFSET, mParentSectorAvailable, mParentSector);
    writeValue(set, PID_BOOT_RECORD_SECTOR_OFFSET, mSectorAvailable, mSector);
    writeValue(set, PID_START_CHS_MAXED_OUT, mStartMaxedOutAvailable, mStartMaxedOut);
    writeValue(set, PID_END_CHS_MAXED_OUT, mEndMaxedOutAvailable, mEndMaxedOut);
    writeChs(set, PID_START_CHS, mStartChsAvailable, mStartChs);
    writeChs(set, PID_END_CHS, mEndChsAvailable, mEndChs);
}

bool VolumePropertiesBios::matchRealVolume(const VolumePropertiesBios& real) const
{
    Core::TraceScope scope(kClassName, "matchRealVolume");
    if (!mValid || !real.mValid) {
        return false;
    }
    if (mVolumeType != kNotSet && real.mVolumeType != kNotSet && mVolumeType != real.mVolumeType) {
        return false;
    }
    if (mSystemIdAvailable && real.mSystemIdAvailable && mSystemId != real.mSystemId) {
        return false;
    }
    if (mSlotNumberAvailable && real.mSlotNumberAvailable && mSlotNumber != real.mSlotNumber) {
        return false;
    }
    if (mParentSectorAvailable && real.mParentSectorAvailable && mParentSector != real.mParentSector) {
        return false;
    }
    if (mSectorAvailable && real.mSectorAvailable && mSector != real.mSector) {
        return false;
    }
    return true;
}

} // namespace Tovra::Disk
