#include "Disk/CompoundDevice/BlockDeviceStriped.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/IoRequest/IoRequest.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "BlockDeviceStriped";

std::int64_t checkedStripeSize(std::int64_t stripeSize)
{
    if (stripeSize < 1) {
        throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>("The stripe size must be at least 1 block"));
    }
    return stripeSize;
}

} // namespace

BlockDeviceStriped::BlockDeviceStriped(Corvane::CorvaneMgr& manager, BlockDeviceRefList::const_iterator first,
                                       BlockDeviceRefList::const_iterator last, std::int64_t stripeSize)
    : BlockDeviceCompound(manager, kClassName, first, last), stripeSize(checkedStripeSize(stripeSize))
{
    Core::TraceScope scope(kClassName, "constructor");
}

BlockDeviceStriped::~BlockDeviceStriped()
{
    Core::TraceScope scope(kClassName, "destructor");
}

std::uint64_t BlockDeviceStriped::getBlockCount() const
{
    Core::TraceScope scope(kClassName, "getBlockCount");
    return totalMemberLength();
}

std::vector<BlockDeviceCompound::Piece> BlockDeviceStriped::mapRange(std::uint64_t start, std::uint64_t count) const
{
    const std::int64_t s = stripeSize;
    const auto n = static_cast<std::int64_t>(getMemberCount());
    const std::int64_t stripe = static_cast<std::int64_t>(start) / s;
    auto memberIndex = static_cast<std::size_t>(stripe % n);
    std::int64_t memberBase = s * (stripe / n);
    std::int64_t offsetInStripe = static_cast<std::int64_t>(start) - stripe * s;
    const auto total = static_cast<std::int64_t>(count);
    std::int64_t remaining = total;
    std::vector<Piece> pieces;
    while (remaining > 0) {
        const std::int64_t blocks = std::min(remaining, s - offsetInStripe);
        pieces.push_back({memberIndex, memberBase + offsetInStripe, blocks, total - remaining});
        remaining -= blocks;
        if (remaining > 0) {
            memberIndex = (memberIndex + 1) % getMemberCount();
            if (memberIndex == 0) {
                memberBase += s;
            }
            offsetInStripe = 0;
        }
    }
    return pieces;
}

bool BlockDeviceStriped::handleBlock(IoRequestBlock& request)
{
    sendPieces(request, mapRange(request.start, request.count));
    return true;
}

bool BlockDeviceStriped::handleGetExtents(IoRequestGetExtents& request)
{
    for (std::size_t i = 0; i < getMemberCount(); ++i) {
        appendExtents(request, i, 0, memberLength(i));
    }
    return true;
}

} // namespace Tovra::Disk
