#include "Disk/VolumeContainer/VolumeContainerManagerSpecific.h"

#include "Core/Trace.h"
#include "Disk/DiskFormat/RootPartitionNodeManager.h"

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "VolumeContainerManagerDisk";

} // namespace

void VolumeContainerManagerSpecific::mountDisk(const PartitionNodePtr&) {}
void VolumeContainerManagerSpecific::dismountDisk(const PartitionNodePtr&) {}

VolumeContainerManagerDisk::VolumeContainerManagerDisk(std::int32_t format, VolumeEventManager& events)
    : VolumeContainerManagerSpecific(format), mEvents(&events)
{
}

VolumeContainerManagerDisk::~VolumeContainerManagerDisk()
{
    // Containers go before the nodes they watch lose their observers.
    mContainers.clear();
    mPairs.clear();
}

bool VolumeContainerManagerDisk::acceptsNode(const PartitionNode& node) const
{
    return static_cast<std::int32_t>(node.getFormat()) == getFormat();
}

void VolumeContainerManagerDisk::loadAllDisks(RootPartitionNodeManager& nodes)
{
    for (const PartitionNodePtr& root : nodes.getRootNodes()) {
        if (root != nullptr) {
            mountDisk(root);
        }
    }
}

void VolumeContainerManagerDisk::mountDisk(const PartitionNodePtr& root)
{
    observe(*root);
    for (std::uint64_t i = 0; i < root->getChildCount(); ++i) {
        addVolumeContainer(root->getChild(i));
    }
}

void VolumeContainerManagerDisk::dismountDisk(const PartitionNodePtr& root)
{
    for (std::uint64_t i = 0; i < root->getChildCount(); ++i) {
        const std::size_t index = getPartitionIndex(root->getChild(i));
        if (index < mPairs.size()) {
            removeAt(index);
        }
    }
    if (isObserving(*root)) {
        unobserve(*root);
    }
}

VolumeContainerPtr VolumeContainerManagerDisk::addVolumeContainer(const PartitionNodePtr& node)
{
    Core::TraceScope scope(kClassName, "addVolumeContainer");
    if (node == nullptr || !acceptsNode(*node)) {
        return nullptr;
    }
    VolumeContainerPtr container = createVolumeContainer(*mEvents, node);
    mPairs.emplace_back(node, container);
    mContainers.push_back(container);
    return container;
}

std::size_t VolumeContainerManagerDisk::getPartitionIndex(const PartitionNodePtr& node) const
{
    Core::TraceScope scope(kClassName, "getPartitionIndex");
    for (std::size_t i = 0; i < mPairs.size(); ++i) {
        if (mPairs[i].first == node) {
            return i;
        }
    }
    return mPairs.size();
}

VolumeContainerPtr VolumeContainerManagerDisk::getContainerOfNode(const PartitionNodePtr& node) const
{
    const std::size_t index = getPartitionIndex(node);
    return index < mPairs.size() ? mPairs[index].second : nullptr;
}

VolumeContainerList VolumeContainerManagerDisk::getStoredVolumeContainers() const
{
    Core::TraceScope scope(kClassName, "getStoredVolumeContainers");
    return mContainers;
}

void VolumeContainerManagerDisk::notifyAddedChild(const PartitionNodePtr& child)
{
    Core::TraceScope scope(kClassName, "notifyAddedChild");
    addVolumeContainer(child);
}

void VolumeContainerManagerDisk::notifyDeletedChild(const PartitionNodePtr& child)
{
    Core::TraceScope scope(kClassName, "notifyDeletedChild");
    const std::size_t index = getPartitionIndex(child);
    if (index < mPairs.size()) {
        removeAt(index);
    }
}

void VolumeContainerManagerDisk::removeAt(std::size_t index)
{
    mPairs.erase(mPairs.begin() + static_cast<std::ptrdiff_t>(index));
    mContainers.erase(mContainers.begin() + static_cast<std::ptrdiff_t>(index));
}

VolumeContainerPtr VolumeContainerManagerDisk::formatAndFind(RootPartitionNodeManager& nodes,
                                                             const PartitionNodePtr& root,
                                                             const Utilities::PropertySet& description)
{
    const PartitionNodePtr disk = nodes.format(root, description);
    return disk != nullptr ? getContainerOfNode(disk) : nullptr;
}

} // namespace Tovra::Disk
