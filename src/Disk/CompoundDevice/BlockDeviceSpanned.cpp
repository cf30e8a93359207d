#include "Disk/CompoundDevice/BlockDeviceSpanned.h"

#include "Core/Trace.h"
#include "Disk/IoRequest/IoRequest.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {
constexpr const char* kClassName = "BlockDeviceSpanned";
}

BlockDeviceSpanned::BlockDeviceSpanned(Corvane::CorvaneMgr& manager, BlockDeviceRefList::const_iterator first,
                                       BlockDeviceRefList::const_iterator last)
    : BlockDeviceCompound(manager, kClassName, first, last)
{
    Core::TraceScope scope(kClassName, "constructor");
}

BlockDeviceSpanned::~BlockDeviceSpanned()
{
    Core::TraceScope scope(kClassName, "destructor");
}

std::uint64_t BlockDeviceSpanned::getBlockCount() const
{
    Core::TraceScope scope(kClassName, "getBlockCount");
    return totalMemberLength();
}

std::vector<BlockDeviceCompound::Piece> BlockDeviceSpanned::mapRange(std::uint64_t start, std::uint64_t count) const
{
    const auto first = static_cast<std::int64_t>(start);
    std::size_t memberIndex = 0;
    std::int64_t memberBase = 0;
    while (memberIndex < getMemberCount() && first - memberBase >= memberLength(memberIndex)) {
        memberBase += memberLength(memberIndex);
        ++memberIndex;
    }
    std::vector<Piece> pieces;
    std::int64_t done = 0;
    auto remaining = static_cast<std::int64_t>(count);
    while (remaining > 0) {
        if (memberIndex >= getMemberCount()) {
            // Past the last member: sendPieces refuses it.
            pieces.push_back({memberIndex, 0, remaining, done});
            break;
        }
        const std::int64_t room = memberLength(memberIndex) - std::max<std::int64_t>(first - memberBase, 0);
        const std::int64_t blocks = std::min(remaining, room);
        pieces.push_back({memberIndex, first - memberBase + done, blocks, done});
        done += blocks;
        remaining -= blocks;
        memberBase += memberLength(memberIndex);
        ++memberIndex;
    }
    return pieces;
}

bool BlockDeviceSpanned::handleBlock(IoRequestBlock& request)
{
    sendPieces(request, mapRange(request.start, request.count));
    return true;
}

bool BlockDeviceSpanned::handleGetExtents(IoRequestGetExtents& request)
{
    for (const Piece& piece : mapRange(request.start, request.count)) {
        if (piece.member < getMemberCount()) {
            appendExtents(request, piece.member, piece.startInMember, piece.count);
        }
    }
    return true;
}

} // namespace Tovra::Disk
