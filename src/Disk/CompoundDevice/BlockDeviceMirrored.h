// Members that all hold the same data: reads from the first, everything
// else to every member.
#pragma once

#include "Disk/CompoundDevice/BlockDeviceCompound.h"

namespace Tovra::Disk {

class BlockDeviceMirrored : public BlockDeviceCompound {
public:
    BlockDeviceMirrored(Corvane::CorvaneMgr& manager, BlockDeviceRefList::const_iterator first,
                        BlockDeviceRefList::const_iterator last);
    ~BlockDeviceMirrored() override;

    // The first member's length.
    std::uint64_t getBlockCount() const override;

    bool handleBlock(IoRequestBlock& request) override;
    bool handleGetExtents(IoRequestGetExtents& request) override;
    bool handleRead(IoRequestRead& request) override;
};

} // namespace Tovra::Disk
