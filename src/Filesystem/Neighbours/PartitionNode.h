// A volume of the filesystem framework: the node of a disk's partition
// graph that holds it (stand-in: the partition-node graph is not here yet;
// only what the framework asks of a node).
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Filesystem {

class PartitionNode {
public:
    virtual ~PartitionNode();
    virtual Disk::BlockDeviceRef getBlockDevice() = 0;
    // Kind 0: container and volume ("1:2"); kind 2: the system's name of
    // the volume. Empty when the node has none.
    virtual std::u16string getVolumeId(int kind) { return {}; }
    virtual std::string getDescription() { return {}; }
    virtual void setRoleAndFormat(std::int32_t role, std::int32_t format) {}
};

// Two volumes are the same when the pointers are equal.
using VolumeRef = std::shared_ptr<PartitionNode>;

} // namespace Tovra::Filesystem
