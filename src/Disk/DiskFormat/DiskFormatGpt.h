// The GUID partition table scheme.
#pragma once

#include "Disk/DiskFormat/DiskFormat.h"

namespace Tovra::Disk {

class DiskFormatGpt : public DiskFormat {
public:
    explicit DiskFormatGpt(std::int32_t priority);

    // With the alternate header's CRCs checked unless
    // "Tovra::ForceNoGptCrcCheck" is set.
    void loadDisk(const PartitionNodePtr& root, bool flag) override;
    bool canFormat() const override;
    PartitionNodePtr format(const PartitionNodePtr& root, std::int64_t start, std::int64_t count,
                            const Utilities::PropertySet& description, bool flag) override;
    void applyDiskPropertySet(const PartitionNodePtr& node, const Utilities::PropertySet& description) override;
    // Entry count and disk GUID of the primary header.
    void addDiskProperties(const PartitionNodePtr& node, Utilities::PropertySet& description) override;
};

} // namespace Tovra::Disk
