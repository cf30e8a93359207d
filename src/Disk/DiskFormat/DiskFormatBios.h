// The master boot record scheme.
#pragma once

#include "Disk/DiskFormat/DiskFormat.h"

namespace Tovra::Disk {

class BlockDevice;
class DiskFormatPropertiesBios;

class DiskFormatBios : public DiskFormat {
public:
    explicit DiskFormatBios(std::int32_t priority);

    void loadDisk(const PartitionNodePtr& root, bool flag) override;
    bool canFormat() const override;
    PartitionNodePtr format(const PartitionNodePtr& root, std::int64_t start, std::int64_t count,
                            const Utilities::PropertySet& description, bool flag) override;
    void applyDiskPropertySet(const PartitionNodePtr& node, const Utilities::PropertySet& description) override;
    // The disk's master boot record: its code area and its two disk ids.
    void addDiskProperties(const PartitionNodePtr& node, Utilities::PropertySet& description) override;

    // The description's further boot sectors onto the area. One longer than
    // a block is a damaged description.
    static void writeAdditionalBootSectors(BlockDevice& area, const DiskFormatPropertiesBios& bios);
};

} // namespace Tovra::Disk
