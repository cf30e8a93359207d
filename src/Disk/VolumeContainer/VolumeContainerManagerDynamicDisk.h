// The container manager of dynamic disks: finds each disk's database and
// data nodes, groups the disks by disk group and makes one container per
// group from the group's newest database. Never creates a layout.
#pragma once

#include "Disk/VolumeContainer/VolumeContainerDynamicDisk.h"
#include "Disk/VolumeContainer/VolumeContainerManagerSchemes.h"

#include <memory>
#include <vector>

namespace Tovra::Disk {

class RootPartitionNodeManager;

class VolumeContainerManagerDynamicDisk : public VolumeContainerManagerSpecific, public PartitionNode::Observer {
public:
    VolumeContainerManagerDynamicDisk(RootPartitionNodeManager& nodes, VolumeEventManager& events);
    ~VolumeContainerManagerDynamicDisk() override;

    VolumeContainerList getVolumeContainers() override { return mContainers; }
    // Read only: nothing is made.
    VolumeContainerPtr create(const PartitionNodePtr&, const Utilities::PropertySet&) override { return nullptr; }

    // Drops the disk or group whose nodes lie under the child.
    void notifyDeletedChild(const PartitionNodePtr& child) override;

    // The dynamic disks among the roots, in start order: those with exactly
    // one data and one database node below them, element k of each list of
    // the same disk.
    static void getNodes(const VolumeList& roots, DynamicDiskDataNodes& dataNodes,
                         DynamicDiskDatabaseNodes& databaseNodes, VolumeList& disks);

private:
    struct DiskGroupEntry {
        DynamicDiskDataNodes dataNodes;
        DynamicDiskDatabaseNodes databaseNodes;
        std::shared_ptr<VolumeContainerDynamicDisk> container;
    };

    void loadNodes(const VolumeList& roots);

    VolumeEventManager* mEvents;
    std::vector<DiskGroupEntry> mGroups;
    VolumeContainerList mContainers;
    std::int32_t mNextNumber = 0;
};

using VolumeContainerFormatDynamicDisk = VolumeContainerFormatOf<VolumeContainerManagerDynamicDisk>;

} // namespace Tovra::Disk
