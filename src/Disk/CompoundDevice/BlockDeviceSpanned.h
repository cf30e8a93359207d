// Members concatenated in order.
#pragma once

#include "Disk/CompoundDevice/BlockDeviceCompound.h"

namespace Tovra::Disk {

class BlockDeviceSpanned : public BlockDeviceCompound {
public:
    BlockDeviceSpanned(Corvane::CorvaneMgr& manager, BlockDeviceRefList::const_iterator first,
                       BlockDeviceRefList::const_iterator last);
    ~BlockDeviceSpanned() override;

    // The sum of the members' lengths.
    std::uint64_t getBlockCount() const override;

    bool handleBlock(IoRequestBlock& request) override;
    bool handleGetExtents(IoRequestGetExtents& request) override;

    // The pieces of a range, member by member.
    std::vector<Piece> mapRange(std::uint64_t start, std::uint64_t count) const;
};

} // namespace Tovra::Disk
