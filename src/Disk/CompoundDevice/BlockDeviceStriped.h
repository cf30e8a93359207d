// Members interleaved in stripes of a fixed number of blocks.
#pragma once

#include "Disk/CompoundDevice/BlockDeviceCompound.h"

namespace Tovra::Disk {

class BlockDeviceStriped : public BlockDeviceCompound {
public:
    // A stripe size below 1 is an XDiskError.
    BlockDeviceStriped(Corvane::CorvaneMgr& manager, BlockDeviceRefList::const_iterator first,
                       BlockDeviceRefList::const_iterator last, std::int64_t stripeSize);
    ~BlockDeviceStriped() override;

    // The sum of the members' lengths.
    std::uint64_t getBlockCount() const override;
    std::int64_t getStripeSize() const noexcept { return stripeSize; }

    bool handleBlock(IoRequestBlock& request) override;
    // Every member once, whole, whatever the range.
    bool handleGetExtents(IoRequestGetExtents& request) override;

    // The pieces of a range, stripe by stripe.
    std::vector<Piece> mapRange(std::uint64_t start, std::uint64_t count) const;

private:
    std::int64_t stripeSize;
};

} // namespace Tovra::Disk
