// The volume container of a superdisk: one volume over the whole disk,
// which can be described and found but not deleted or joined by others.
#pragma once

#include "Disk/VolumeContainer/VolumeContainerDisk.h"

namespace Tovra::Disk {

class VolumeContainerBiosSuperdisk : public VolumeContainerDisk {
public:
    VolumeContainerBiosSuperdisk(VolumeEventManager& events, const PartitionNodePtr& root);
    ~VolumeContainerBiosSuperdisk() override;

    PartitionNodeFormat getPartitionNodeFormat() const override { return PartitionNodeFormat::BiosSuperdisk; }
    VolumeList getExtents() const override;
    Utilities::PropertySet createVolumePropertySet(const PartitionNodePtr& volume) override;
    void removeUnrequiredVolumeProperties(Utilities::PropertySet& set) override;
    std::uint32_t getContainerPropertySetId() const override;
    bool findPartitionNode(const Utilities::PropertySet& set, std::unique_ptr<PartitionReference>* out) override;
    PartitionNodePtr doFindVolume(const Utilities::PropertySet& set) override;
    PartitionNodePtr doCreateVolume(const Utilities::PropertySet& set) override;
    VolumeList doCreateVolumes(const PropertySetList& sets) override;
    void doDeleteVolume(const Utilities::PropertySet& set) override;
};

} // namespace Tovra::Disk
