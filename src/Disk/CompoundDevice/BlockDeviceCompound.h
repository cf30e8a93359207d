// The common ground of the devices over several members (mirrored, spanned,
// striped): one extent per whole member, pieces re-issued to members, and
// locks fanned out to every member.
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/BlockDevice/BlockDeviceExtent.h"
#include "Disk/IoRequest/IoRequestHandler.h"

#include <cstdint>
#include <vector>

namespace Tovra::Disk {

class BlockDeviceCompound : public BlockDevice, public IoRequestHandler {
public:
    // A part of a request on one member.
    struct Piece {
        std::size_t member;
        std::int64_t startInMember;
        std::int64_t count;
        // Blocks of the request before the piece.
        std::int64_t offset;
    };

    ~BlockDeviceCompound() override;

    // The first member's.
    std::uint64_t getBytesPerBlock() const override;
    // Member i's extent; null past the last.
    BlockDeviceExtent* getExtent(std::size_t index) override;
    std::size_t getMemberCount() const noexcept { return members_.size(); }
    // A range past the device's end is an XDiskError; then the request
    // goes to the device's own handler.
    void handleIoRequest(IoRequest& request) override;

    // The absolute block stays the device's own; no geometry is answered.
    bool handleAbsoluteLbaBlock(IoRequestAbsoluteLbaBlock& request) override;
    bool handleGetChsGeometry(IoRequestGetChsGeometry& request) override;
    // Every member in order; a member that refuses undoes the members
    // locked before it.
    bool handleLock(IoRequestLock& request) override;
    // Every member; unlocked only when all are.
    bool handleUnlock(IoRequestUnlock& request) override;

protected:
    // At least one member (else XDiskError); each over the whole member.
    BlockDeviceCompound(Corvane::CorvaneMgr& manager, const char* className,
                        BlockDeviceRefList::const_iterator first, BlockDeviceRefList::const_iterator last);

    std::int64_t memberLength(std::size_t index) const;
    // The sum of the members' lengths.
    std::uint64_t totalMemberLength() const;
    BlockDeviceExtent& member(std::size_t index) { return members_[index]; }
    // Checks that every piece lies within its member, then re-issues each.
    void sendPieces(IoRequestBlock& request, const std::vector<Piece>& pieces);
    // Appends the extents of the member's blocks to the request.
    void appendExtents(IoRequestGetExtents& request, std::size_t index, std::int64_t start, std::int64_t count);

    const char* className() const noexcept { return className_; }

private:
    const char* className_;
    std::vector<BlockDeviceExtent> members_;
};

} // namespace Tovra::Disk
