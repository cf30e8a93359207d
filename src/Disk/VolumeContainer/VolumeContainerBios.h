// The volume container of a disk partitioned with a master boot record:
// partitions found, described, created and deleted from volume
// descriptions with their MBR part.
#pragma once

#include "Disk/VolumeContainer/VolumeContainerDisk.h"

namespace Tovra::Disk {

class VolumeContainerBios : public VolumeContainerDisk {
public:
    VolumeContainerBios(VolumeEventManager& events, const PartitionNodePtr& root);
    ~VolumeContainerBios() override;

    PartitionNodeFormat getPartitionNodeFormat() const override { return PartitionNodeFormat::BiosDisk; }
    Utilities::PropertySet createVolumePropertySet(const PartitionNodePtr& volume) override;
    void removeUnrequiredVolumeProperties(Utilities::PropertySet& set) override;
    PropertySetList createAllVolumePropertySets() override;
    std::uint32_t getContainerPropertySetId() const override;
    bool findPartitionNode(const Utilities::PropertySet& set, std::unique_ptr<PartitionReference>* out) override;
    void applyVolumeProperties(const PartitionNodePtr& volume, const Utilities::PropertySet& set) override;
    PartitionNodePtr doFindVolume(const Utilities::PropertySet& set) override;
    PartitionNodePtr doCreateVolume(const Utilities::PropertySet& set) override;
    VolumeList doCreateVolumes(const PropertySetList& sets) override;
    void doDeleteVolume(const Utilities::PropertySet& set) override;

    Utilities::PropertySet describe(const PartitionNode& node);
    std::vector<PartitionReference> findMatchingNodes(const PartitionNodePtr& dataArea,
                                                      const Utilities::PropertySet& set) override;
};

} // namespace Tovra::Disk
