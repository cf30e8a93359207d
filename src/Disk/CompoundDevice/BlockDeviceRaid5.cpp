#include "Disk/CompoundDevice/BlockDeviceRaid5.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Disk/CompoundDevice/BlockRangeCheck.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/IoRequest/IoRequest.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "BlockDeviceRaid5";

BlockDeviceRef checkedParent(BlockDeviceRef parent, std::int64_t stripeSize, std::int64_t memberCount)
{
    const char* problem = !parent            ? "A RAID-5 device needs its striped parent"
                          : stripeSize < 1   ? "The stripe size must be at least 1 block"
                          : memberCount < 2 ? "A RAID-5 device needs at least 2 columns"
                                             : nullptr;
    if (problem != nullptr) {
        throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>(problem));
    }
    return parent;
}

} // namespace

BlockDeviceRaid5::BlockDeviceRaid5(Corvane::CorvaneMgr& manager, BlockDeviceRef parent, std::int64_t stripeSize,
                                   std::int64_t memberCount)
    : BlockDevice(manager),
      parentExtent(checkedParent(parent, stripeSize, memberCount), 0,
                   static_cast<std::int64_t>(parent->getBlockCount())),
      stripeSize(stripeSize), memberCount(memberCount),
      dataBuffer(static_cast<std::size_t>(stripeSize) * parent->getBytesPerBlock()),
      parityBuffer(dataBuffer.size())
{
    Core::TraceScope scope(kClassName, "constructor");
}

BlockDeviceRaid5::~BlockDeviceRaid5()
{
    Core::TraceScope scope(kClassName, "destructor");
    releaseCache();
}

std::uint64_t BlockDeviceRaid5::getBytesPerBlock() const
{
    return parentExtent.getBytesPerBlock();
}

std::uint64_t BlockDeviceRaid5::getBlockCount() const
{
    Core::TraceScope scope(kClassName, "getBlockCount");
    const auto length = static_cast<std::uint64_t>(parentExtent.getEnd() - parentExtent.getStart());
    const auto n = static_cast<std::uint64_t>(memberCount);
    return length * (n - 1) / n;
}

BlockDeviceExtent* BlockDeviceRaid5::getExtent(std::size_t index)
{
    return index == 0 ? &parentExtent : nullptr;
}

void BlockDeviceRaid5::handleIoRequest(IoRequest& request)
{
    Core::TraceScope scope(kClassName, "handleIoRequest");
    BlockRangeCheck check(*this);
    request.accept(check);
    if (!request.accept(*this)) {
        parentExtent.handleIoRequest(request);
    }
}

std::vector<BlockDeviceRaid5::Piece> BlockDeviceRaid5::mapRange(std::uint64_t start, std::uint64_t count) const
{
    const std::int64_t s = stripeSize;
    const std::int64_t n = memberCount;
    std::int64_t stripe = static_cast<std::int64_t>(start) / s;
    std::int64_t column = stripe % n;
    std::int64_t offsetInStripe = static_cast<std::int64_t>(start) % s;
    const auto total = static_cast<std::int64_t>(count);
    std::int64_t remaining = total;
    std::vector<Piece> pieces;
    while (remaining > 0) {
        const std::int64_t row = stripe / (n - 1);
        const std::int64_t rowBase = s * n * row;
        const std::int64_t blocks = std::min(s - offsetInStripe, remaining);
        pieces.push_back({rowBase + column * s + offsetInStripe, rowBase + (n - 1 - row % n) * s + offsetInStripe,
                          blocks, total - remaining});
        remaining -= blocks;
        if (remaining > 0) {
            column = (column + 1) % n;
            ++stripe;
            offsetInStripe = 0;
        }
    }
    return pieces;
}

void BlockDeviceRaid5::checkPieces(const std::vector<Piece>& pieces, bool withParity) const
{
    const auto length = static_cast<std::uint64_t>(parentExtent.getEnd() - parentExtent.getStart());
    for (const Piece& piece : pieces) {
        checkBlockRange(length, static_cast<std::uint64_t>(piece.dataPosition),
                        static_cast<std::uint64_t>(piece.count));
        if (withParity) {
            checkBlockRange(length, static_cast<std::uint64_t>(piece.parityPosition),
                            static_cast<std::uint64_t>(piece.count));
        }
    }
}

bool BlockDeviceRaid5::handleBlock(IoRequestBlock& request)
{
    std::vector<Piece> pieces = mapRange(request.start, request.count);
    if (carriesNoData(request)) {
        // A short last row: a flush or trim reaches what the parent has.
        const std::int64_t length = parentExtent.getEnd() - parentExtent.getStart();
        std::erase_if(pieces, [length](const Piece& piece) { return piece.dataPosition >= length; });
        for (Piece& piece : pieces) {
            piece.count = std::min(piece.count, length - piece.dataPosition);
        }
    }
    checkPieces(pieces, false);
    for (const Piece& piece : pieces) {
        request.reissue(static_cast<std::uint64_t>(piece.offset), parentExtent,
                        static_cast<std::uint64_t>(piece.dataPosition), static_cast<std::uint64_t>(piece.count));
    }
    return true;
}

bool BlockDeviceRaid5::handleAbsoluteLbaBlock(IoRequestAbsoluteLbaBlock&)
{
    return true;
}

bool BlockDeviceRaid5::handleGetChsGeometry(IoRequestGetChsGeometry&)
{
    return true;
}

bool BlockDeviceRaid5::handleGetExtents(IoRequestGetExtents& request)
{
    IoRequestGetExtents whole(0, static_cast<std::uint64_t>(parentExtent.getEnd() - parentExtent.getStart()));
    parentExtent.handleIoRequest(whole);
    request.extents.insert(request.extents.end(), whole.extents.begin(), whole.extents.end());
    return true;
}

bool BlockDeviceRaid5::handleWrite(IoRequestWrite& request)
{
    const std::uint64_t bytesPerBlock = getBytesPerBlock();
    const auto* newData = static_cast<const std::uint8_t*>(request.data);
    const std::vector<Piece> pieces = mapRange(request.start, request.count);
    checkPieces(pieces, true);
    for (const Piece& piece : pieces) {
        const auto blocks = static_cast<std::uint64_t>(piece.count);
        const auto data = static_cast<std::uint64_t>(piece.dataPosition);
        const auto parity = static_cast<std::uint64_t>(piece.parityPosition);
        const std::uint8_t* source = newData + static_cast<std::uint64_t>(piece.offset) * bytesPerBlock;

        IoRequestRead oldData(data, blocks, dataBuffer.data(), request.uncached);
        parentExtent.handleIoRequest(oldData);
        IoRequestRead oldParity(parity, blocks, parityBuffer.data(), request.uncached);
        parentExtent.handleIoRequest(oldParity);
        const std::size_t bytes = blocks * bytesPerBlock;
        for (std::size_t i = 0; i < bytes; ++i) {
            parityBuffer[i] ^= dataBuffer[i] ^ source[i];
        }
        IoRequestWrite newDataWrite(data, blocks, source, request.uncached, request.writeThrough, false);
        parentExtent.handleIoRequest(newDataWrite);
        IoRequestWrite newParityWrite(parity, blocks, parityBuffer.data(), request.uncached, request.writeThrough,
                                      false);
        parentExtent.handleIoRequest(newParityWrite);
    }
    return true;
}

} // namespace Tovra::Disk
