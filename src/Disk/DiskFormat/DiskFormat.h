// A partitioning scheme of a whole disk. The formats register themselves by
// priority; loading a disk offers it to each in turn, and the first that
// recognises it claims it (the others find the disk's first child no
// longer free space).
#pragma once

#include "Core/StaticRegistry.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Utilities/Properties/PropertySet.h"

#include <cstdint>
#include <memory>

namespace Tovra::Disk {

class DiskFormat {
public:
    // Adds the format to the registry.
    DiskFormat(PartitionNodeFormat nodeFormat, std::int32_t priority);
    DiskFormat(const DiskFormat&) = delete;
    DiskFormat& operator=(const DiskFormat&) = delete;
    // Removes it.
    virtual ~DiskFormat();

    // Adds this format's nodes under the root when it recognises the disk
    // and the disk is unclaimed.
    virtual void loadDisk(const PartitionNodePtr& root, bool flag) = 0;
    virtual bool canFormat() const;
    // The area a disk-format description covers, in the root's blocks.
    virtual void getExtent(const PartitionNodePtr& root, const Utilities::PropertySet& description,
                           std::int64_t& start, std::int64_t& count) const;
    // Writes an empty partitioning into the area and adds its top node.
    virtual PartitionNodePtr format(const PartitionNodePtr& root, std::int64_t start, std::int64_t count,
                                    const Utilities::PropertySet& description, bool flag);
    // Boot code and disk ids of the description onto an existing disk.
    virtual void applyDiskPropertySet(const PartitionNodePtr& node, const Utilities::PropertySet& description);
    virtual void addDiskProperties(const PartitionNodePtr& node, Utilities::PropertySet& description) = 0;

    // Start, byte count and node format of the node, then this format's values.
    Utilities::PropertySet& createDiskPropertySet(Utilities::PropertySet& description, const PartitionNodePtr& node);

    PartitionNodeFormat getNodeFormat() const noexcept { return mNodeFormat; }
    std::int32_t getPriority() const noexcept { return mPriority; }

private:
    PartitionNodeFormat mNodeFormat;
    std::int32_t mPriority;
};

struct GreaterDiskFormatPriority {
    bool operator()(const DiskFormat* a, const DiskFormat* b) const { return a->getPriority() > b->getPriority(); }
};

using DiskFormatRegistry = Core::PrioritisedStaticRegistry<DiskFormat*, GreaterDiskFormatPriority>;

// The registered formats, greatest priority first: GPT, BIOS, unformatted,
// unknown.
DiskFormatRegistry& getDiskFormatRegistry();

// Whether the root has children and the first is free space.
bool isUnclaimedDisk(const PartitionNode& root);

} // namespace Tovra::Disk
