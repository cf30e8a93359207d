// The volume container of a GPT disk: GPT partitions found, created and
// deleted from volume descriptions with their GPT entry part.
#pragma once

#include "Disk/VolumeContainer/VolumeContainerDisk.h"

namespace Tovra::Disk {

class VolumeContainerGpt : public VolumeContainerDisk {
public:
    VolumeContainerGpt(VolumeEventManager& events, const PartitionNodePtr& root);
    ~VolumeContainerGpt() override;

    PartitionNodeFormat getPartitionNodeFormat() const override { return PartitionNodeFormat::GptDisk; }
    Utilities::PropertySet createVolumePropertySet(const PartitionNodePtr& volume) override;
    void removeUnrequiredVolumeProperties(Utilities::PropertySet& set) override;
    PropertySetList createAllVolumePropertySets() override;
    std::uint32_t getContainerPropertySetId() const override;
    bool findPartitionNode(const Utilities::PropertySet& set, std::unique_ptr<PartitionReference>* out) override;
    PartitionNodePtr doFindVolume(const Utilities::PropertySet& set) override;
    PartitionNodePtr doCreateVolume(const Utilities::PropertySet& set) override;
    void doDeleteVolume(const Utilities::PropertySet& set) override;

    Utilities::PropertySet rawCreateVolumePropertySet(const PartitionNode& volume);
    std::vector<PartitionReference> findMatchingNodes(const PartitionNodePtr& dataArea,
                                                      const Utilities::PropertySet& set) override;
};

} // namespace Tovra::Disk
