// The service that owns the partition graph of every disk: one root node
// per disk block device, loaded by the registered disk formats.
#pragma once

#include "Core/CorvaneObject.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Utilities/Properties/PropertySet.h"

#include <utility>
#include <vector>

namespace Tovra::Disk {

class BlockDeviceManager;

class RootPartitionNodeManager : public Corvane::CorvaneObject {
public:
    using DiskRoot = std::pair<BlockDeviceRef, PartitionNodePtr>;

    // A root for every device of the manager, in its order. option goes to
    // every format's loadDisk and format.
    RootPartitionNodeManager(BlockDeviceManager& devices, bool option);
    ~RootPartitionNodeManager() override;

    // "RootPartitionNodeManager"
    const char* getName() const override;

    const std::vector<PartitionNodePtr>& getRootNodes() const;
    // The disk's root; null for a disk the manager does not hold.
    PartitionNodePtr getRootNode(const BlockDeviceRef& disk) const;
    PartitionNodePtr getOrCreateRootNode(const BlockDeviceRef& disk);
    void removeRootNode(const BlockDeviceRef& disk);

    // A new scheme from a disk-format description; null when no format has
    // the description's node format, it cannot format, or the root is not
    // held.
    PartitionNodePtr format(const PartitionNodePtr& root, const Utilities::PropertySet& description);
    // Deletes (and with unformat unformats) the children that overlap the area
    // and are not free space; stops at the first that refuses.
    void prepareForFormat(const PartitionNodePtr& root, std::int64_t start, std::int64_t count, bool unformat);
    void prepareForExternalFormat(const PartitionNodePtr& root, bool unformat);
    void postExternalFormat(const PartitionNodePtr& root);

    PartitionNodePtr loadRootNode(const BlockDeviceRef& disk);
    void addRootNode(const BlockDeviceRef& disk, const PartitionNodePtr& root);

private:
    // The stored root equal to root, or null.
    PartitionNodePtr findHeldRoot(const PartitionNodePtr& root) const;
    void recognise(const PartitionNodePtr& root);

    bool mOption;
    std::vector<DiskRoot> mDiskRoots;
    std::vector<PartitionNodePtr> mRoots;
};

} // namespace Tovra::Disk
