#include "Disk/CompoundDevice/BlockDeviceCompound.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Disk/CompoundDevice/BlockRangeCheck.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/IoRequest/IoRequest.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {

std::vector<BlockDeviceExtent> wholeMembers(BlockDeviceRefList::const_iterator first,
                                            BlockDeviceRefList::const_iterator last)
{
    std::vector<BlockDeviceExtent> members;
    for (auto i = first; i != last; ++i) {
        if (!*i) {
            throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>("A member device is missing"));
        }
        members.emplace_back(*i, 0, static_cast<std::int64_t>((*i)->getBlockCount()));
    }
    if (members.empty()) {
        throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>("A device needs at least one member"));
    }
    return members;
}

} // namespace

BlockDeviceCompound::BlockDeviceCompound(Corvane::CorvaneMgr& manager, const char* className,
                                         BlockDeviceRefList::const_iterator first,
                                         BlockDeviceRefList::const_iterator last)
    : BlockDevice(manager), className_(className), members_(wholeMembers(first, last))
{
}

BlockDeviceCompound::~BlockDeviceCompound()
{
    releaseCache();
}

std::uint64_t BlockDeviceCompound::getBytesPerBlock() const
{
    return members_.front().getBytesPerBlock();
}

BlockDeviceExtent* BlockDeviceCompound::getExtent(std::size_t index)
{
    return index < members_.size() ? &members_[index] : nullptr;
}

void BlockDeviceCompound::handleIoRequest(IoRequest& request)
{
    Core::TraceScope scope(className_, "handleIoRequest");
    BlockRangeCheck check(*this);
    request.accept(check);
    request.accept(*this);
}

bool BlockDeviceCompound::handleAbsoluteLbaBlock(IoRequestAbsoluteLbaBlock&)
{
    return true;
}

bool BlockDeviceCompound::handleGetChsGeometry(IoRequestGetChsGeometry&)
{
    return true;
}

bool BlockDeviceCompound::handleLock(IoRequestLock& request)
{
    std::size_t locked = 0;
    for (; locked < members_.size(); ++locked) {
        IoRequestLock copy(request);
        members_[locked].handleIoRequest(copy);
        if (!copy.locked) {
            break;
        }
    }
    request.locked = locked == members_.size();
    if (!request.locked) {
        for (std::size_t i = 0; i < locked; ++i) {
            IoRequestUnlock undo(request.mode);
            members_[i].handleIoRequest(undo);
        }
    }
    return true;
}

bool BlockDeviceCompound::handleUnlock(IoRequestUnlock& request)
{
    bool all = true;
    for (BlockDeviceExtent& extent : members_) {
        IoRequestUnlock each(request.mode);
        extent.handleIoRequest(each);
        all = all && each.unlocked;
    }
    request.setResult(all);
    return true;
}

std::int64_t BlockDeviceCompound::memberLength(std::size_t index) const
{
    return members_[index].getEnd() - members_[index].getStart();
}

std::uint64_t BlockDeviceCompound::totalMemberLength() const
{
    std::int64_t blocks = 0;
    for (std::size_t i = 0; i < members_.size(); ++i) {
        blocks += memberLength(i);
    }
    return static_cast<std::uint64_t>(blocks);
}

void BlockDeviceCompound::sendPieces(IoRequestBlock& request, const std::vector<Piece>& pieces)
{
    const bool noData = carriesNoData(request);
    std::vector<Piece> sent;
    for (Piece piece : pieces) {
        if (piece.member >= members_.size() || piece.startInMember < 0 || piece.count < 0) {
            if (noData) {
                continue;
            }
            throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>("Blocks lie past the last member"));
        }
        if (noData) {
            const std::int64_t room = memberLength(piece.member) - piece.startInMember;
            piece.count = std::min(piece.count, std::max<std::int64_t>(room, 0));
            if (piece.count == 0) {
                continue;
            }
        }
        checkBlockRange(static_cast<std::uint64_t>(memberLength(piece.member)),
                        static_cast<std::uint64_t>(piece.startInMember), static_cast<std::uint64_t>(piece.count));
        sent.push_back(piece);
    }
    for (const Piece& piece : sent) {
        request.reissue(static_cast<std::uint64_t>(piece.offset), members_[piece.member],
                        static_cast<std::uint64_t>(piece.startInMember), static_cast<std::uint64_t>(piece.count));
    }
}

void BlockDeviceCompound::appendExtents(IoRequestGetExtents& request, std::size_t index, std::int64_t start,
                                        std::int64_t count)
{
    IoRequestGetExtents piece(static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(count));
    members_[index].handleIoRequest(piece);
    request.extents.insert(request.extents.end(), piece.extents.begin(), piece.extents.end());
}

} // namespace Tovra::Disk
