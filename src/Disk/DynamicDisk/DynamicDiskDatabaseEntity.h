// The objects of a dynamic disk's database as read from its records:
// components, disks, disk groups, partitions and volumes. They refer to
// each other by object id; look-ups compare the low 32 bits.
#pragma once

#include "Disk/DynamicDisk/DynamicDiskVolumeManagerDatabase.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Disk {

class DynamicDiskDatabaseEntity {
public:
    using RecordPtr = DynamicDiskVolumeManagerDatabase::RecordPtr;

    DynamicDiskDatabaseEntity(RecordPtr record, std::uint64_t id, std::string name)
        : mRecord(std::move(record)), mId(id), mName(std::move(name))
    {
    }
    virtual ~DynamicDiskDatabaseEntity();

    const RecordPtr& getRecord() const noexcept { return mRecord; }
    std::uint64_t getId() const noexcept { return mId; }
    const std::string& getName() const noexcept { return mName; }

private:
    RecordPtr mRecord;
    std::uint64_t mId;
    std::string mName;
};

class DynamicDiskComponent : public DynamicDiskDatabaseEntity {
public:
    DynamicDiskComponent(RecordPtr record, std::uint64_t id, std::string name, std::string state,
                         std::uint64_t childCount, std::uint64_t volumeId, std::uint64_t stripeSize,
                         std::uint64_t columnCount);
    static std::shared_ptr<DynamicDiskComponent> load(const RecordPtr& record);

    const std::string& getState() const noexcept { return mState; }
    std::uint64_t getChildCount() const noexcept { return mChildCount; }
    std::uint64_t getVolumeId() const noexcept { return mVolumeId; }
    // In blocks; 0 when not striped.
    std::uint64_t getStripeSize() const noexcept { return mStripeSize; }
    std::uint64_t getColumnCount() const noexcept { return mColumnCount; }

private:
    std::string mState;
    std::uint64_t mChildCount, mVolumeId, mStripeSize, mColumnCount;
};

class DynamicDiskDisk : public DynamicDiskDatabaseEntity {
public:
    DynamicDiskDisk(RecordPtr record, std::uint64_t id, std::string name, std::string diskGuid,
                    std::string alternateName);
    static std::shared_ptr<DynamicDiskDisk> load(const RecordPtr& record);

    // Compared with the private header's disk id text.
    const std::string& getDiskGuid() const noexcept { return mDiskGuid; }
    const std::string& getAlternateName() const noexcept { return mAlternateName; }

private:
    std::string mDiskGuid, mAlternateName;
};

class DynamicDiskDiskGroup : public DynamicDiskDatabaseEntity {
public:
    DynamicDiskDiskGroup(RecordPtr record, std::uint64_t id, std::string name, std::string diskGroupGuid);
    static std::shared_ptr<DynamicDiskDiskGroup> load(const RecordPtr& record);

    const std::string& getDiskGroupGuid() const noexcept { return mDiskGroupGuid; }

private:
    std::string mDiskGroupGuid;
};

class DynamicDiskPartition : public DynamicDiskDatabaseEntity {
public:
    DynamicDiskPartition(RecordPtr record, std::uint64_t id, std::string name, std::uint64_t start,
                         std::uint64_t volumeOffset, std::uint64_t size, std::uint64_t diskId,
                         std::uint64_t componentId, std::uint64_t index);
    static std::shared_ptr<DynamicDiskPartition> load(const RecordPtr& record);

    // From the start of its disk's data area, in blocks.
    std::uint64_t getStart() const noexcept { return mStart; }
    std::uint64_t getVolumeOffset() const noexcept { return mVolumeOffset; }
    std::uint64_t getSize() const noexcept { return mSize; }
    std::uint64_t getDiskId() const noexcept { return mDiskId; }
    std::uint64_t getComponentId() const noexcept { return mComponentId; }
    // The column of a striped component.
    std::uint64_t getIndex() const noexcept { return mIndex; }

private:
    std::uint64_t mStart, mVolumeOffset, mSize, mDiskId, mComponentId, mIndex;
};

class DynamicDiskVolume : public DynamicDiskDatabaseEntity {
public:
    DynamicDiskVolume(RecordPtr record, std::uint64_t id, std::string name, std::string volumeType,
                      std::string state, std::uint64_t volumeNumber, std::uint64_t size, std::int32_t partitionType,
                      std::string volumeGuid, std::string driveHint);
    static std::shared_ptr<DynamicDiskVolume> load(const RecordPtr& record);

    const std::string& getVolumeType() const noexcept { return mVolumeType; }
    const std::string& getState() const noexcept { return mState; }
    std::uint64_t getVolumeNumber() const noexcept { return mVolumeNumber; }
    std::uint64_t getSize() const noexcept { return mSize; }
    // A BIOS partition type byte.
    std::int32_t getPartitionType() const noexcept { return mPartitionType; }
    const std::string& getVolumeGuid() const noexcept { return mVolumeGuid; }
    const std::string& getDriveHint() const noexcept { return mDriveHint; }
    std::uint32_t getRecordHeader() const { return getRecord()->getHeader(); }
    // Flag 0x20 (Windows Server 2003) or the type text alone (2008).
    bool isRaid5() const { return (getRecordHeader() & 0x2000) != 0 || mVolumeType == "raid5"; }

private:
    std::string mVolumeType, mState;
    std::uint64_t mVolumeNumber, mSize;
    std::int32_t mPartitionType;
    std::string mVolumeGuid, mDriveHint;
};

} // namespace Tovra::Disk
