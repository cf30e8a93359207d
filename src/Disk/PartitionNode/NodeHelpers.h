// Small helpers shared by the node classes.
#pragma once

#include "Disk/PartitionNode/PartitionNode.h"

#include <cstdint>
#include <memory>

namespace Tovra::Disk {

class BlockDeviceSingleExtent;

// A window of count blocks of the parent from start.
std::shared_ptr<BlockDeviceSingleExtent> makeWindow(const std::shared_ptr<BlockDevice>& parent, std::int64_t start,
                                                    std::int64_t count);

// Resizing allowed on a node for one step; the old permission comes back.
class AllowResizeScope {
public:
    explicit AllowResizeScope(PartitionNode& node) : mNode(node), mSaved(node.isResizeAllowed())
    {
        node.allowResize(true);
    }
    ~AllowResizeScope() { mNode.allowResize(mSaved); }
    AllowResizeScope(const AllowResizeScope&) = delete;
    AllowResizeScope& operator=(const AllowResizeScope&) = delete;

private:
    PartitionNode& mNode;
    bool mSaved;
};

// Under "PartitionNode::wipeFsOnCreate" (default on), a block of F6h at block
// 0 of a new partition of count blocks, and at block 6 when it has more
// than 6, so that old boot sectors are not recognised any more.
void wipeFilesystemStart(BlockDevice& device, std::int64_t count);
// The blocks from 0 that wipeFilesystemStart may write.
inline constexpr std::int64_t kWipedFilesystemStartBlocks = 7;

} // namespace Tovra::Disk
