// The volume container of one dynamic disk group: the partitions of its
// newest database placed under their disks' data nodes, with the components
// and volumes over them. Read only: volumes are described, never made,
// changed or deleted.
#pragma once

#include "Disk/VolumeContainer/VolumeContainer.h"

#include <memory>
#include <vector>

namespace Tovra::Disk {

class DynamicDiskDatabase;
class DynamicDiskDiskGroup;
class DynamicDiskVolume;
class PartitionNodeDynamicDiskComponent;
class PartitionNodeDynamicDiskData;
class PartitionNodeDynamicDiskDatabase;
class PartitionNodeDynamicDiskPartition;
class PartitionNodeDynamicDiskVolume;
class VolumeContainerManagerDynamicDisk;

using DynamicDiskDataNodes = std::vector<std::shared_ptr<PartitionNodeDynamicDiskData>>;
using DynamicDiskDatabaseNodes = std::vector<std::shared_ptr<PartitionNodeDynamicDiskDatabase>>;

class VolumeContainerDynamicDisk : public VolumeContainer {
public:
    // The data and database nodes are parallel, one pair per disk of the
    // group; without exactly one disk-group record the container stays empty.
    VolumeContainerDynamicDisk(VolumeEventManager& events, const DynamicDiskDataNodes& dataNodes,
                               const DynamicDiskDatabaseNodes& databaseNodes, const VolumeList& disks,
                               std::shared_ptr<DynamicDiskDatabase> database, VolumeContainerManagerDynamicDisk* owner,
                               std::int32_t number);
    ~VolumeContainerDynamicDisk() override;

    VolumeList getVolumes(std::int32_t disk) const override;
    PartitionNodeFormat getPartitionNodeFormat() const override { return PartitionNodeFormat::DynamicDiskData; }
    Utilities::PropertySet createContainerPropertySet() override;
    VolumeList getExtents() const override;
    VolumeList getDisks() const override { return mDisks; }
    Utilities::PropertySet createVolumePropertySet(const PartitionNodePtr& volume) override;
    void removeUnrequiredVolumeProperties(Utilities::PropertySet&) override {}
    PropertySetList createAllVolumePropertySets() override;
    void update(const Utilities::PropertySet&) override {}
    std::uint32_t getContainerPropertySetId() const override;
    std::string getVolumeContainerIdPrefix() const override { return "D"; }
    bool findPartitionNode(const Utilities::PropertySet& set, std::unique_ptr<PartitionReference>* out) override;
    void resolveVolumeProperties(VolumeProperties&, std::uint64_t) override {}
    PartitionNodePtr doFindVolume(const Utilities::PropertySet&) override { return nullptr; }
    PartitionNodePtr doCreateVolume(const Utilities::PropertySet& set) override;
    VolumeList doCreateVolumes(const PropertySetList& sets) override;
    void doDeleteVolume(const Utilities::PropertySet& set) override;
    std::int32_t getVolumeContainerNo() const override { return mNumber; }

    // The data node of the disk entry matched to that disk record, or null.
    std::shared_ptr<PartitionNodeDynamicDiskData> getDataNode(std::int32_t diskEntityId) const;
    // The disk of that database node leaves the group: its partitions leave
    // their components; volumes and the disk roots stay.
    void removeDisk(const PartitionNodeDynamicDiskDatabase* databaseNode);

    const std::shared_ptr<DynamicDiskDatabase>& getDatabase() const noexcept { return mDatabase; }

private:
    struct DiskEntry {
        std::shared_ptr<PartitionNodeDynamicDiskData> dataNode;
        std::shared_ptr<PartitionNodeDynamicDiskDatabase> databaseNode;
        std::int32_t diskEntityId = 0;
    };

    void loadDiskEntityIds();
    void loadPartitions();
    void loadComponents();
    void loadVolumes();
    // Names the disks of the volume that are not here on each disk that is.
    void noteMissingDisks(const DynamicDiskVolume& record, std::int32_t volumeId);
    std::shared_ptr<PartitionNodeDynamicDiskComponent> findComponentNode(std::int32_t id) const;

    std::shared_ptr<DynamicDiskDiskGroup> mDiskGroup;
    std::vector<DiskEntry> mEntries;
    VolumeList mDisks;
    std::vector<std::shared_ptr<PartitionNodeDynamicDiskPartition>> mPartitions;
    std::vector<std::shared_ptr<PartitionNodeDynamicDiskComponent>> mComponents;
    std::vector<std::shared_ptr<PartitionNodeDynamicDiskVolume>> mVolumes;
    std::shared_ptr<DynamicDiskDatabase> mDatabase;
    VolumeContainerManagerDynamicDisk* mOwner;
    std::int32_t mNumber;
};

} // namespace Tovra::Disk
