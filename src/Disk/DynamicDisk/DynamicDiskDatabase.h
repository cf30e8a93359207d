// One dynamic disk's database as read: its tables of contents, the current
// one, its volume manager database and the objects of its records.
#pragma once

#include "Disk/DynamicDisk/DynamicDiskDatabaseEntity.h"
#include "Disk/DynamicDisk/DynamicDiskTableOfContents.h"
#include "Disk/DynamicDisk/DynamicDiskVolumeManagerDatabase.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Disk {

class BlockDevice;

class DynamicDiskDatabase {
public:
    // The database of the area when one of its blocks 1 to n holds a table
    // of contents; none otherwise. A hostile n is held to the blocks of
    // the area's first MiB.
    static std::shared_ptr<DynamicDiskDatabase> load(const std::shared_ptr<BlockDevice>& area, std::uint64_t n);

    DynamicDiskDatabase(const std::shared_ptr<BlockDevice>& area, std::uint64_t n);
    ~DynamicDiskDatabase();
    DynamicDiskDatabase(const DynamicDiskDatabase&) = delete;
    DynamicDiskDatabase& operator=(const DynamicDiskDatabase&) = delete;

    // The one of the highest sequence number (the first of equals); null
    // when none has a number of 0 or more.
    const DynamicDiskTableOfContents* getTableOfContents() const;
    std::size_t getTableOfContentsCount() const noexcept { return mTables.size(); }
    const std::shared_ptr<DynamicDiskVolumeManagerDatabase>& getVolumeManagerDatabase() const noexcept
    {
        return mVolumeManagerDatabase;
    }
    // 0 without a volume manager database.
    std::uint64_t getCommittedSequenceNumber() const;
    // The 64-byte disk-group GUID field; zeros without one.
    std::array<std::uint8_t, 64> getDiskGroupId() const;
    // Why the configuration or some of its records were not used.
    std::vector<std::string> getRefusals() const;

    std::shared_ptr<DynamicDiskComponent> findComponent(std::uint32_t id) const;
    std::shared_ptr<DynamicDiskDisk> findDisk(std::uint32_t id) const;
    std::shared_ptr<DynamicDiskDiskGroup> findDiskGroup(std::uint32_t id) const;
    std::shared_ptr<DynamicDiskPartition> findPartition(std::uint32_t id) const;
    std::shared_ptr<DynamicDiskVolume> findVolume(std::uint32_t id) const;

    std::size_t getComponentCount() const noexcept { return mComponents.size(); }
    std::size_t getDiskCount() const noexcept { return mDisks.size(); }
    std::size_t getDiskGroupCount() const noexcept { return mDiskGroups.size(); }
    std::size_t getPartitionCount() const noexcept { return mPartitions.size(); }
    std::size_t getVolumeCount() const noexcept { return mVolumes.size(); }
    std::shared_ptr<DynamicDiskComponent> getComponent(std::size_t i) const { return at(mComponents, i); }
    std::shared_ptr<DynamicDiskDisk> getDisk(std::size_t i) const { return at(mDisks, i); }
    std::shared_ptr<DynamicDiskDiskGroup> getDiskGroup(std::size_t i) const { return at(mDiskGroups, i); }
    std::shared_ptr<DynamicDiskPartition> getPartition(std::size_t i) const { return at(mPartitions, i); }
    std::shared_ptr<DynamicDiskVolume> getVolume(std::size_t i) const { return at(mVolumes, i); }

private:
    template <typename T>
    static std::shared_ptr<T> at(const std::vector<std::shared_ptr<T>>& list, std::size_t i)
    {
        return i < list.size() ? list[i] : nullptr;
    }

    void loadTableOfContents(BlockDevice& area, std::uint64_t n);
    void loadVolumeManagerDatabase(const std::shared_ptr<BlockDevice>& area);
    void loadRecords();

    std::vector<DynamicDiskTableOfContents> mTables;
    std::ptrdiff_t mCurrent = -1;
    std::shared_ptr<DynamicDiskVolumeManagerDatabase> mVolumeManagerDatabase;
    std::vector<std::string> mRefusals;
    std::vector<std::shared_ptr<DynamicDiskComponent>> mComponents;
    std::vector<std::shared_ptr<DynamicDiskDisk>> mDisks;
    std::vector<std::shared_ptr<DynamicDiskDiskGroup>> mDiskGroups;
    std::vector<std::shared_ptr<DynamicDiskPartition>> mPartitions;
    std::vector<std::shared_ptr<DynamicDiskVolume>> mVolumes;
};

} // namespace Tovra::Disk
