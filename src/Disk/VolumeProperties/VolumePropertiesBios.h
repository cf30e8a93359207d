// Where a partition sits in the master-boot-record scheme: slot kind,
// system id, slot, the boot-record sectors and the entry's CHS values.
#pragma once

#include "Disk/PartitionNode/Bios/BiosBootRecord.h"
#include "Utilities/Properties/PropertySet.h"

#include <cstdint>

namespace Tovra::Disk {

class PartitionNode;

class VolumePropertiesBios {
public:
    // Volume types.
    static constexpr std::uint32_t kNotSet = 0;
    static constexpr std::uint32_t kMasterBootRecord = 1;
    static constexpr std::uint32_t kExtendedBootRecord = 2;

    VolumePropertiesBios();
    explicit VolumePropertiesBios(const Utilities::PropertySet& set);
    // Describes a real node; sectors are counted from base. Only a BIOS
    // partition gives a valid description.
    VolumePropertiesBios(const PartitionNode& node, std::uint64_t base);
    VolumePropertiesBios(const VolumePropertiesBios&) = default;
    VolumePropertiesBios& operator=(const VolumePropertiesBios&) = default;
    ~VolumePropertiesBios();

    void read(const Utilities::PropertySet& set);
    void write(Utilities::PropertySet& set) const;
    bool matchRealVolume(const VolumePropertiesBios& real) const;

    std::uint32_t getVolumeType() const noexcept { return mVolumeType; }
    void setVolumeType(std::uint32_t type) noexcept { mVolumeType = type; }
    std::uint8_t getSystemId() const;
    bool isSystemIdAvailable() const noexcept { return mSystemIdAvailable; }
    void setSystemId(std::uint8_t id);
    std::uint64_t getSlotNumber() const;
    bool isSlotNumberAvailable() const noexcept { return mSlotNumberAvailable; }
    void setSlotNumber(std::uint64_t slot);
    void setSlotNumberUnavailable();
    std::int64_t getParentBootRecordSector() const;
    bool isParentBootRecordSectorAvailable() const noexcept { return mParentSectorAvailable; }
    void setParentBootRecordSector(std::int64_t sector);
    void setParentBootRecordSectorUnavailable();
    std::int64_t getBootRecordSector() const;
    bool isBootRecordSectorAvailable() const noexcept { return mSectorAvailable; }
    void setBootRecordSector(std::int64_t sector);
    bool isStartChsMaxedOut() const noexcept { return mStartMaxedOut; }
    bool isStartChsMaxedOutAvailable() const noexcept { return mStartMaxedOutAvailable; }
    void setStartChsMaxedOut(bool value) noexcept { mStartMaxedOut = value; mStartMaxedOutAvailable = true; }
    bool isEndChsMaxedOut() const noexcept { return mEndMaxedOut; }
    bool isEndChsMaxedOutAvailable() const noexcept { return mEndMaxedOutAvailable; }
    void setEndChsMaxedOut(bool value) noexcept { mEndMaxedOut = value; mEndMaxedOutAvailable = true; }
    const ChsAddress& getStartChs() const noexcept { return mStartChs; }
    bool isStartChsAvailable() const noexcept { return mStartChsAvailable; }
    void setStartChs(const ChsAddress& chs) noexcept { mStartChs = chs; mStartChsAvailable = true; }
    const ChsAddress& getEndChs() const noexcept { return mEndChs; }
    bool isEndChsAvailable() const noexcept { return mEndChsAvailable; }
    void setEndChs(const ChsAddress& chs) noexcept { mEndChs = chs; mEndChsAvailable = true; }
    bool isValidBiosPartition() const noexcept { return mValid; }

private:
    std::uint32_t mVolumeType = kNotSet;
    bool mSystemIdAvailable = false;
    std::uint8_t mSystemId = 0;
    bool mSlotNumberAvailable = false;
    std::uint64_t mSlotNumber = 0;
    bool mParentSectorAvailable = false;
    std::int64_t mParentSector = 0;
    bool mSectorAvailable = false;
    std::int64_t mSector = 0;
    bool mStartMaxedOutAvailable = false;
    bool mStartMaxedOut = false;
    bool mEndMaxedOutAvailable = false;
    bool mEndMaxedOut = false;
    bool mValid = true;
    bool mStartChsAvailable = false;
    ChsAddress mStartChs;
    bool mEndChsAvailable = false;
    ChsAddress mEndChs;
};

} // namespace Tovra::Disk
