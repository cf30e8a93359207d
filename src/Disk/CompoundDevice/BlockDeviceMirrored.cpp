#include "Disk/CompoundDevice/BlockDeviceMirrored.h"

#include "Core/Trace.h"
#include "Disk/CompoundDevice/BlockRangeCheck.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/IoRequest/IoRequest.h"

namespace Tovra::Disk {

namespace {
constexpr const char* kClassName = "BlockDeviceMirrored";
}

BlockDeviceMirrored::BlockDeviceMirrored(Corvane::CorvaneMgr& manager, BlockDeviceRefList::const_iterator first,
                                         BlockDeviceRefList::const_iterator last)
    : BlockDeviceCompound(manager, kClassName, first, last)
{
    Core::TraceScope scope(kClassName, "constructor");
}

BlockDeviceMirrored::~BlockDeviceMirrored()
{
    Core::TraceScope scope(kClassName, "destructor");
}

std::uint64_t BlockDeviceMirrored::getBlockCount() const
{
    Core::TraceScope scope(kClassName, "getBlockCount");
    return static_cast<std::uint64_t>(memberLength(0));
}

bool BlockDeviceMirrored::handleBlock(IoRequestBlock& request)
{
    // A shorter member would be written past its end: refuse before any is.
    // A flush or trim reaches each member as far as it goes.
    const bool noData = carriesNoData(request);
    for (std::size_t i = 0; i < getMemberCount() && !noData; ++i) {
        checkBlockRange(static_cast<std::uint64_t>(memberLength(i)), request.start, request.count);
    }
    // Each member's chain shifts start in place.
    const std::uint64_t start = request.start;
    const std::uint64_t count = request.count;
    for (std::size_t i = 0; i < getMemberCount(); ++i) {
        const auto length = static_cast<std::uint64_t>(memberLength(i));
        if (noData && (start >= length || count > length - start)) {
            if (start < length) {
                request.reissue(0, member(i), start, length - start);
            }
            continue;
        }
        request.start = start;
        member(i).handleIoRequest(request);
    }
    request.start = start;
    return true;
}

bool BlockDeviceMirrored::handleGetExtents(IoRequestGetExtents& request)
{
    for (std::size_t i = 0; i < getMemberCount(); ++i) {
        appendExtents(request, i, static_cast<std::int64_t>(request.start), static_cast<std::int64_t>(request.count));
    }
    return true;
}

bool BlockDeviceMirrored::handleRead(IoRequestRead& request)
{
    member(0).handleIoRequest(request);
    return true;
}

} // namespace Tovra::Disk
