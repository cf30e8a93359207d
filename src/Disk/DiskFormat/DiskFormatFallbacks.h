// The fallback disk formats: a disk whose first block holds one byte value
// throughout, and a disk no other format recognises.
#pragma once

#include "Disk/DiskFormat/DiskFormat.h"

namespace Tovra::Disk {

class DiskFormatUnformatted : public DiskFormat {
public:
    explicit DiskFormatUnformatted(std::int32_t priority);

    // Claims the disk as one free area.
    void loadDisk(const PartitionNodePtr& root, bool flag) override;
    bool canFormat() const override;
    // A zero block at the start; the area stays free space.
    PartitionNodePtr format(const PartitionNodePtr& root, std::int64_t start, std::int64_t count,
                            const Utilities::PropertySet& description, bool flag) override;
    void addDiskProperties(const PartitionNodePtr& node, Utilities::PropertySet& description) override;
};

class DiskFormatUnknown : public DiskFormat {
public:
    explicit DiskFormatUnknown(std::int32_t priority);

    // Claims the disk with one generic node over it.
    void loadDisk(const PartitionNodePtr& root, bool flag) override;
    void addDiskProperties(const PartitionNodePtr& node, Utilities::PropertySet& description) override;
};

} // namespace Tovra::Disk
