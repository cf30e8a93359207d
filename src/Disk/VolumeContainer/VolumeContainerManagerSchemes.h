// The container managers of the three disk schemes (MBR, superdisk, GPT)
// and the container formats that make them.
#pragma once

#include "Disk/VolumeContainer/VolumeContainerFormat.h"
#include "Disk/VolumeContainer/VolumeContainerManagerSpecific.h"

namespace Tovra::Disk {

class RootPartitionNodeManager;

class VolumeContainerManagerBios : public VolumeContainerManagerDisk {
public:
    VolumeContainerManagerBios(RootPartitionNodeManager& nodes, VolumeEventManager& events);
    VolumeContainerPtr createVolumeContainer(VolumeEventManager& events, const PartitionNodePtr& node) override;
    // Keeps the replaced layout's Windows disk ids when the description asks to.
    VolumeContainerPtr create(const PartitionNodePtr& target, const Utilities::PropertySet& description) override;

private:
    RootPartitionNodeManager* mNodes;
};

class VolumeContainerManagerBiosSuperdisk : public VolumeContainerManagerDisk {
public:
    VolumeContainerManagerBiosSuperdisk(RootPartitionNodeManager& nodes, VolumeEventManager& events);
    VolumeContainerPtr createVolumeContainer(VolumeEventManager& events, const PartitionNodePtr& node) override;
    VolumeContainerPtr create(const PartitionNodePtr& target, const Utilities::PropertySet& description) override;

private:
    RootPartitionNodeManager* mNodes;
};

class VolumeContainerManagerGpt : public VolumeContainerManagerDisk {
public:
    VolumeContainerManagerGpt(RootPartitionNodeManager& nodes, VolumeEventManager& events);
    VolumeContainerPtr createVolumeContainer(VolumeEventManager& events, const PartitionNodePtr& node) override;
    VolumeContainerPtr create(const PartitionNodePtr& target, const Utilities::PropertySet& description) override;

private:
    RootPartitionNodeManager* mNodes;
};

template <typename Manager>
class VolumeContainerFormatOf : public VolumeContainerFormat {
public:
    std::shared_ptr<VolumeContainerManagerSpecific> createManager(RootPartitionNodeManager& nodes,
                                                                  VolumeEventManager& events) override
    {
        return std::make_shared<Manager>(nodes, events);
    }
};

using VolumeContainerFormatBios = VolumeContainerFormatOf<VolumeContainerManagerBios>;
using VolumeContainerFormatBiosSuperdisk = VolumeContainerFormatOf<VolumeContainerManagerBiosSuperdisk>;
using VolumeContainerFormatGpt = VolumeContainerFormatOf<VolumeContainerManagerGpt>;

} // namespace Tovra::Disk
