// The service that knows every volume container of every mounted disk: one
// per-scheme manager for each registered container format, kept by format.
#pragma once

#include "Core/CorvaneObject.h"
#include "Disk/VolumeContainer/VolumeContainerManagerSpecific.h"

#include <map>
#include <memory>

namespace Tovra::Disk {

class RootPartitionNodeManager;
class VolumeEventManager;

class VolumeContainerManager : public Corvane::CorvaneObject {
public:
    VolumeContainerManager(RootPartitionNodeManager& nodes, VolumeEventManager& events);
    ~VolumeContainerManager() override;

    const char* getName() const override { return "VolumeContainerManager"; }

    void loadVolumeManagers();
    // Every container: managers by ascending format, each in its own order.
    VolumeContainerList getVolumeContainers() const;
    // The first container on the disk that has a volume there.
    VolumeContainerPtr findContainer(std::int32_t disk) const;
    // Every container with a data area on the disk.
    VolumeContainerList findContainers(std::int32_t disk) const;
    // The first container without an id prefix that lies on the disk.
    VolumeContainerPtr findPrimaryContainer(std::int32_t disk) const;
    VolumeContainerPtr findVolumeContainer(const std::u16string& id) const;
    PartitionNodePtr findVolumeOnDisk(std::int32_t disk, std::uint64_t block) const;
    VolumeList getAllVolumes(std::int32_t disk) const;
    std::uint64_t getVolumesCount(std::int32_t disk) const;
    // The index-th volume of the disk (-1: all disks) in start order.
    PartitionNodePtr getVolume(std::int32_t disk, std::uint64_t index) const;
    VolumeContainerPtr create(const PartitionNodePtr& target, const Utilities::PropertySet& description);
    void mountDisk(const PartitionNodePtr& root);
    void dismountDisk(const PartitionNodePtr& root);
    void prepareForExternalFormat();
    void postExternalFormat();

private:
    RootPartitionNodeManager* mNodes;
    VolumeEventManager* mEvents;
    std::map<std::int32_t, std::shared_ptr<VolumeContainerManagerSpecific>> mManagers;
};

} // namespace Tovra::Disk
