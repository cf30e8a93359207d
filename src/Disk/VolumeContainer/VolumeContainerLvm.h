// The volume container of one LVM2 volume group: its metadata tree, its
// physical volumes by identifier and its logical volumes; logical volumes
// created and deleted first fit, physical volumes added and removed, and the
// metadata written to every physical volume after a change.
#pragma once

#include "Disk/Lvm/LvmConfig.h"
#include "Disk/VolumeContainer/LvmLogicalVolume.h"
#include "Disk/Lvm/LvmPhysicalVolume.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeProperties/VolumeProperties.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace Tovra::Disk {

class VolumeContainerManager;

class VolumeContainerLvm : public VolumeContainer {
public:
    VolumeContainerLvm(VolumeEventManager& events, const LvmConfig& config,
                       const std::vector<LvmPhysicalVolume>& physicalVolumes, std::int32_t number);
    ~VolumeContainerLvm() override;

    VolumeList getVolumes(std::int32_t disk) const override;
    PartitionNodeFormat getPartitionNodeFormat() const override { return PartitionNodeFormat::LvmVolumeGroup; }
    Utilities::PropertySet createContainerPropertySet() override;
    VolumeList getExtents() const override;
    VolumeList getDisks() const override;
    Utilities::PropertySet createVolumePropertySet(const PartitionNodePtr& volume) override;
    void removeUnrequiredVolumeProperties(Utilities::PropertySet& set) override;
    PropertySetList createAllVolumePropertySets() override;
    void update(const Utilities::PropertySet& containerSet) override;
    std::uint32_t getContainerPropertySetId() const override;
    std::string getVolumeContainerIdPrefix() const override;
    bool findPartitionNode(const Utilities::PropertySet& set, std::unique_ptr<PartitionReference>* out) override;
    // Percentages are resolved when a volume is made.
    void resolveVolumeProperties(VolumeProperties& description, std::uint64_t defaultMinimum) override;
    PartitionNodePtr doFindVolume(const Utilities::PropertySet& set) override;
    PartitionNodePtr doCreateVolume(const Utilities::PropertySet& set) override;
    VolumeList doCreateVolumes(const PropertySetList& sets) override;
    void doDeleteVolume(const Utilities::PropertySet& set) override;
    std::int32_t getVolumeContainerNo() const override { return mNumber; }

    LvmConfig& getConfig() noexcept { return mConfig; }
    const LvmConfig& getConfig() const noexcept { return mConfig; }
    const std::string& getVolumeGroupName() const noexcept { return mName; }
    std::size_t getLogicalVolumeCount() const noexcept { return mLogicalVolumes.size(); }
    std::list<LvmLogicalVolume>& getLogicalVolumes() noexcept { return mLogicalVolumes; }
    const std::map<std::string, LvmPhysicalVolume>& getPhysicalVolumes() const noexcept { return mPhysicalVolumes; }
    // The physical volume of the identifier (text form), or null.
    LvmPhysicalVolume* findPv(const std::string& id);
    // False when the group holds what this system does not read (mirror,
    // snapshot, thin, raid segments, volumes that do not load): it is then
    // copied as it stands and never changed.
    bool isChangeable() const noexcept { return mChangeable; }

    std::int64_t totalSpace() const;
    std::int64_t freeSpace() const;
    std::int64_t allocatedSpace() const;
    std::int64_t largestFreeSegmentSpace() const;
    std::int64_t limitToFreeSpace(std::int64_t ignored, std::int64_t& limit) const;

    // Raises seqno by one and writes the tree to every physical volume;
    // refused before anything is written when the text fits none.
    void storeMetadata();
    bool handleDeletedNodes(const std::vector<PartitionNodePtr>& nodes);
    bool handleDeletedPv(const PartitionNodePtr& volume, std::int32_t flag);
    // A volume group has no layout of its own to hand to the system.
    bool updateNativeDiskLayout();

    std::string uniqueLvName(const std::string& wanted) const;
    PartitionNodePtr createPv(const PartitionNodePtr& diskRoot, const Utilities::PropertySet& properties);
    bool deletePv(LvmPhysicalVolume& pv, std::int32_t flag);
    bool removePv(LvmPhysicalVolume& pv);
    bool createSingleSegmentLv(const std::string& id, LvmConfig::Node& section, std::uint64_t size,
                               std::int32_t restriction);
    bool createMultiSegmentLv(const std::string& id, LvmConfig::Node& section, std::uint64_t size);

private:
    void loadVolumes();
    void requireChangeable() const;
    std::vector<VolumeExtent> extentsOf(const LvmLogicalVolume& volume) const;
    bool matches(const LvmLogicalVolume& volume, const Utilities::PropertySet& set) const;
    void removeVolumesOn(const std::string& pvId);
    // The property set that the disk's primary container makes for the node.
    Utilities::PropertySet primaryVolumeSet(const LvmPhysicalVolume& pv, bool requireBiosDisk) const;

    LvmConfig mConfig;
    std::string mName;
    std::map<std::string, LvmPhysicalVolume> mPhysicalVolumes;
    std::list<LvmLogicalVolume> mLogicalVolumes;
    // Volumes read only for the ranges they hold (mirror images and logs,
    // copy-on-write stores, volumes that did not load).
    std::list<LvmLogicalVolume> mHeldVolumes;
    std::int32_t mNumber;
    bool mChangeable = true;
};

// The disk layer's volume-container manager service.
VolumeContainerManager& lvmVolumeContainerManager();

} // namespace Tovra::Disk
