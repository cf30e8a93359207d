// Told where a block range ends up at the bottom of a device chain.
#pragma once

#include <cstdint>

namespace Tovra::Disk {

class BlockDevice;

class BlockRangeCallback {
public:
    virtual ~BlockRangeCallback();

    // The device at the bottom of the chain that holds the blocks, and the
    // range in its numbering.
    virtual void blocksReached(BlockDevice& device, std::uint64_t start, std::uint64_t count) = 0;
};

} // namespace Tovra::Disk
