// A volume (partition node) over a sparse device, for the targets that
// take a Filesystem VolumeRef.
#pragma once

#include "Disk/PartitionNode/PartitionNode.h"
#include "Support/SparseBlockDevice.h"

#include <memory>

namespace Tovra::Fuzz {

class SparseVolume : public Disk::PartitionNode {
public:
    explicit SparseVolume(std::shared_ptr<SparseDevice> device) : device_(std::move(device)) {}
    Disk::PartitionNodeRole getRole() const override { return static_cast<Disk::PartitionNodeRole>(0); }
    Disk::PartitionNodeFormat getFormat() const override { return static_cast<Disk::PartitionNodeFormat>(0); }
    std::shared_ptr<Disk::BlockDevice> getBlockDevice() const override { return device_; }

private:
    std::shared_ptr<SparseDevice> device_;
};

} // namespace Tovra::Fuzz
