// The container manager of one partitioning scheme, and the shared form of
// the disk schemes' managers, which watch every disk's root node and make
// one container per disk node of their scheme.
#pragma once

#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Utilities/Properties/PropertySet.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Disk {

class RootPartitionNodeManager;
class VolumeEventManager;

using VolumeContainerList = std::vector<VolumeContainerPtr>;

class VolumeContainerManagerSpecific {
public:
    explicit VolumeContainerManagerSpecific(std::int32_t format) : mFormat(format) {}
    VolumeContainerManagerSpecific(const VolumeContainerManagerSpecific&) = delete;
    VolumeContainerManagerSpecific& operator=(const VolumeContainerManagerSpecific&) = delete;
    virtual ~VolumeContainerManagerSpecific() = default;

    virtual VolumeContainerList getVolumeContainers() = 0;
    // A new partitioning of the target from a disk-format description, and
    // the container that describes it; none when nothing was made.
    virtual VolumeContainerPtr create(const PartitionNodePtr& target, const Utilities::PropertySet& description) = 0;
    virtual void mountDisk(const PartitionNodePtr& root);
    virtual void dismountDisk(const PartitionNodePtr& root);

    std::int32_t getFormat() const noexcept { return mFormat; }

private:
    std::int32_t mFormat;
};

class VolumeContainerManagerDisk : public VolumeContainerManagerSpecific, public PartitionNode::Observer {
public:
    VolumeContainerManagerDisk(std::int32_t format, VolumeEventManager& events);
    ~VolumeContainerManagerDisk() override;

    VolumeContainerList getVolumeContainers() override { return getStoredVolumeContainers(); }
    void mountDisk(const PartitionNodePtr& root) override;
    void dismountDisk(const PartitionNodePtr& root) override;
    virtual bool acceptsNode(const PartitionNode& node) const;
    virtual VolumeContainerPtr createVolumeContainer(VolumeEventManager& events, const PartitionNodePtr& node) = 0;

    void notifyAddedChild(const PartitionNodePtr& child) override;
    void notifyDeletedChild(const PartitionNodePtr& child) override;

    void loadAllDisks(RootPartitionNodeManager& nodes);
    VolumeContainerPtr addVolumeContainer(const PartitionNodePtr& node);
    // The pair of the node, or the number of pairs.
    std::size_t getPartitionIndex(const PartitionNodePtr& node) const;
    VolumeContainerPtr getContainerOfNode(const PartitionNodePtr& node) const;
    VolumeContainerList getStoredVolumeContainers() const;

protected:
    VolumeEventManager& getEvents() const noexcept { return *mEvents; }
    // The root's new disk node formatted from the description, and its container.
    VolumeContainerPtr formatAndFind(RootPartitionNodeManager& nodes, const PartitionNodePtr& root,
                                     const Utilities::PropertySet& description);

private:
    void removeAt(std::size_t index);

    VolumeEventManager* mEvents;
    std::vector<std::pair<PartitionNodePtr, VolumeContainerPtr>> mPairs;
    VolumeContainerList mContainers;
};

} // namespace Tovra::Disk
