// The container manager of LVM2: finds the physical volumes on every disk,
// groups them into volume groups by group identifier, and lays out new
// volume groups.
#pragma once

#include "Disk/VolumeContainer/VolumeContainerLvm.h"
#include "Disk/VolumeContainer/VolumeContainerFormat.h"
#include "Disk/VolumeContainer/VolumeContainerManagerSpecific.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Disk {

class RootPartitionNodeManager;

class VolumeContainerManagerLvm : public VolumeContainerManagerSpecific,
                                  public PartitionNode::Observer,
                                  public VolumeEventManagerObserver {
public:
    VolumeContainerManagerLvm(RootPartitionNodeManager& nodes, VolumeEventManager& events);
    ~VolumeContainerManagerLvm() override;

    VolumeContainerList getVolumeContainers() override;
    // A new group with one physical volume on the disk of target.
    VolumeContainerPtr create(const PartitionNodePtr& target, const Utilities::PropertySet& description) override;
    // A new group with one physical volume on each disk of nodes; the set
    // holds PID_VG_NAME, PID_VG_ID and one PID_PV_PS entry per node.
    std::shared_ptr<VolumeContainerLvm> createVolumeGroup(const std::vector<PartitionNodePtr>& nodes,
                                                          const Utilities::PropertySet& properties);
    void mountDisk(const PartitionNodePtr& root) override;
    void dismountDisk(const PartitionNodePtr& root) override;

    void notifyDeletedChild(const PartitionNodePtr& child) override;
    bool prepareForVolumeDelete(const std::shared_ptr<PartitionNode>& volume, bool flag) override;

    const std::vector<std::shared_ptr<VolumeContainerLvm>>& getVolumeGroups() const noexcept { return mGroups; }

private:
    // The copies of one group's metadata found, by group identifier.
    struct Found {
        LvmConfig config;
        std::uint64_t seqno = 0;
        std::vector<LvmPhysicalVolume> volumes;
    };
    using FoundMap = std::map<std::pair<std::string, std::string>, Found>;

    void loadVolumeGroups(const std::vector<PartitionNodePtr>& roots);
    void loadPvs(const PartitionNodePtr& root, FoundMap& found);
    bool addIfPv(FoundMap& found, const PartitionNodePtr& node, const PartitionNodePtr& root);
    void dropEmpty();

    VolumeEventManager* mEvents;
    std::vector<std::shared_ptr<VolumeContainerLvm>> mGroups;
    std::int32_t mCounter = 0;
    bool mClosing = false;
};

class VolumeContainerFormatLvm : public VolumeContainerFormat {
public:
    std::shared_ptr<VolumeContainerManagerSpecific> createManager(RootPartitionNodeManager& nodes,
                                                                  VolumeEventManager& events) override;
};

} // namespace Tovra::Disk
