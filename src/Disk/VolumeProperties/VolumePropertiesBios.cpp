#include "Disk/VolumeProperties/VolumePropertiesBios.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainer.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBootRecord.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"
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

// What the partition graph knows of one BIOS partition; it enters no container.
class GetBiosPartitionInfoVisitor : public PartitionNodeVisitor {
public:
    GetBiosPartitionInfoVisitor() { Core::TraceScope scope(kVisitorName, "ctor"); }
    ~GetBiosPartitionInfoVisitor() override = default;

    bool handlePartitionNodePre(PartitionNode&) override { return false; }

    bool handlePartitionNodeBiosDiskPre(PartitionNodeBiosDisk& disk) override
    {
        const auto& container = disk.getContainer();
        if (container != nullptr && container->getNestingLevel() != 0 && disk.getOwnBootRecord() != nullptr) {
            mHasSector = true;
            mSector = disk.getOwnBootRecord()->getBlockDevice()->getAbsoluteLba(0);
        }
        handlePartitionNodeBiosPartition(disk);
        return false;
    }

    void handlePartitionNodeBiosPartition(PartitionNodeBiosPartition& partition) override
    {
        Core::TraceScope scope(kVisitorName, "handlePartitionNodeBiosPartition");
        const std::shared_ptr<PartitionNodeBootRecord>& record = partition.getBootRecord();
        if (record == nullptr) {
            return; // the whole disk: held in no slot
        }
        const std::uint64_t slot = partition.getSlotIndex();
        mValid = true;
        mSystemId = partition.getSystemId();
        mIsMbr = record->isMaster();
        mSlot = slot;
        const std::shared_ptr<BlockDevice> device = record->getBlockDevice();
        const std::uint64_t recordBlock = device->getAbsoluteLba(0);
        mParentSector = recordBlock;
        mStartChs = record->getStartChs(slot);
        mEndChs = record->getEndChs(slot);
        const std::uint64_t start = record->getStartLba(slot);
        const std::uint64_t count = record->getSectorCount(slot);
        const std::uint64_t startBlock =
            device->translateChsToLba(mStartChs.cylinder, mStartChs.head, mStartChs.sector) - recordBlock;
        const std::uint64_t endBlock =
            device->translateChsToLba(mEndChs.cylinder, mEndChs.head, mEndChs.sector) - recordBlock;
        mStartMaxedOut = startBlock != start;
        mEndMaxedOut = endBlock != start + count - 1;
    }

    bool isValidBiosPartition() const { return mValid; }
    std::uint8_t getSystemId() const { return mSystemId; }
    bool isMbrPartition() const { return mIsMbr; }
    std::uint64_t getSlotNumber() const { return mSlot; }
    std::uint64_t getParentBootRecordSector() const { return mParentSector; }
    bool hasBootRecordSector() const { return mHasSector; }
    std::uint64_t getBootRecordSector() const { return mSector; }
    bool isStartChsMaxedOut() const { return mStartMaxedOut; }
    bool isEndChsMaxedOut() const { return mEndMaxedOut; }
    const ChsAddress& getStartChs() const { return mStartChs; }
    const ChsAddress& getEndChs() const { return mEndChs; }

private:
    static constexpr const char* kVisitorName = "GetBiosPartitionInfoVisitor";

    bool mValid = false;
    std::uint8_t mSystemId = 0;
    bool mIsMbr = false;
    std::uint64_t mSlot = 0;
    std::uint64_t mParentSector = 0;
    bool mHasSector = false;
    std::uint64_t mSector = 0;
    bool mStartMaxedOut = false;
    bool mEndMaxedOut = false;
    ChsAddress mStartChs;
    ChsAddress mEndChs;
};

} // namespace

VolumePropertiesBios::VolumePropertiesBios(const PartitionNode& node, std::uint64_t base)
{
    Core::TraceScope scope(kClassName, "load-ctor");
    mValid = false;
    GetBiosPartitionInfoVisitor visitor;
    const_cast<PartitionNode&>(node).accept(visitor);
    mValid = visitor.isValidBiosPartition();
    if (!mValid) {
        return;
    }
    setSystemId(visitor.getSystemId());
    setSlotNumber(visitor.getSlotNumber());
    setParentBootRecordSector(static_cast<std::int64_t>(visitor.getParentBootRecordSector() - base));
    if (visitor.hasBootRecordSector()) {
        setBootRecordSector(static_cast<std::int64_t>(visitor.getBootRecordSector() - base));
    }
    mVolumeType = visitor.isMbrPartition() ? kMasterBootRecord : kExtendedBootRecord;
    setStartChsMaxedOut(visitor.isStartChsMaxedOut());
    setEndChsMaxedOut(visitor.isEndChsMaxedOut());
    setStartChs(visitor.getStartChs());
    setEndChs(visitor.getEndChs());
}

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
