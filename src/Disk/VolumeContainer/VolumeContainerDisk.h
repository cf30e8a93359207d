// The volume container of one disk with a partition tree of its own (MBR,
// superdisk, GPT): it keeps the tree's volume nodes by observing every
// container node, numbers them, completes descriptions and hands a changed
// layout to the operating system.
#pragma once

#include "Disk/PartitionNode/PartitionNodeVisitor.h"
#include "Disk/VolumeContainer/VolumeContainer.h"

namespace Tovra::Disk {

// Hands a BIOS or GPT disk node's layout to the operating system; it does
// not go below the disk node. Any other tree leaves the result false.
class UpdateOsDiskLayout : public PartitionNodeVisitor {
public:
    bool getResult() const noexcept { return mResult; }
    bool handlePartitionNodeBiosDiskPre(PartitionNodeBiosDisk& disk) override;
    bool handlePartitionNodeGptDiskPre(PartitionNodeGptDisk& disk) override;

private:
    bool mResult = false;
};

class VolumeContainerDisk : public VolumeContainer, public PartitionNode::Observer {
public:
    // Collects (and announces) every volume already under root.
    VolumeContainerDisk(VolumeEventManager& events, const PartitionNodePtr& root);
    ~VolumeContainerDisk() override;

    VolumeList getVolumes(std::int32_t disk) const override;
    Utilities::PropertySet createContainerPropertySet() override;
    VolumeList getExtents() const override;
    VolumeList getDisks() const override;
    PropertySetList createAllVolumePropertySets() override;
    void update(const Utilities::PropertySet& containerSet) override;
    std::string getVolumeContainerIdPrefix() const override;
    void resolveVolumeProperties(VolumeProperties& description, std::uint64_t defaultMinimum) override;
    bool doUpdateVolume(const Utilities::PropertySet& oldSet, const Utilities::PropertySet& newSet,
                        const PropertySetList& constraints, Utilities::PropertySet& resolved,
                        bool& osLayoutUpdated) override;
    VolumeList doCreateVolumes(const PropertySetList& sets) override;
    std::int32_t getVolumeContainerNo() const override;
    void setVolumesIds() override;

    void notifyAddedChild(const PartitionNodePtr& child) override;
    void notifyDeletedChild(const PartitionNodePtr& child) override;

    void getNodeVolumes(const PartitionNodePtr& node);
    // ARC partition numbers (kind 3) from counter; the counter counts on.
    void setVolumeArcIds(const PartitionNodePtr& node, std::uint64_t& counter);
    // Partition-order numbers (kind 4) in table order.
    void setVolumePartitionOrderIds(const PartitionNodePtr& node, std::uint64_t& counter);
    bool updateNativeDiskLayout(bool notify);

    // The scheme's matches of a description in a data area.
    virtual std::vector<PartitionReference> findMatchingNodes(const PartitionNodePtr& dataArea,
                                                              const Utilities::PropertySet& set);
    // The matches in the first data area; the one match's node, or none;
    // the one match's place.
    std::vector<PartitionReference> findMatches(const Utilities::PropertySet& set);
    PartitionNodePtr findOnlyMatch(const Utilities::PropertySet& set);
    bool findOnlyReference(const Utilities::PropertySet& set, std::unique_ptr<PartitionReference>* out);

    const PartitionNodePtr& getRoot() const noexcept { return mRoot; }
    // Bytes per block of the disk and the first data area's absolute start in blocks.
    std::uint64_t getBytesPerBlock() const;
    std::uint64_t getDataAreaStart() const;
    std::uint64_t getRootStart() const;

private:
    PartitionNodePtr mRoot;
    VolumeList mVolumes;
    // The observed containers, held so that none goes while it is observed.
    VolumeList mWatched;
};

} // namespace Tovra::Disk
