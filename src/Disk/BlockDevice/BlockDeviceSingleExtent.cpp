#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"

#include "Core/Trace.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/IoRequest/IoRequest.h"

namespace Tovra::Disk {

namespace {
constexpr const char* kTraceClass = "BlockDeviceSingleExtent";
}

namespace {

// Transfers must lie inside the window; the others pass unchecked.
class TransferRangeCheck : public IoRequestHandler {
public:
    explicit TransferRangeCheck(const BlockDevice& device) : device_(device) {}

    bool handleRead(IoRequestRead& request) override { return check(request); }
    bool handleWrite(IoRequestWrite& request) override { return check(request); }
    bool handleVerify(IoRequestVerify& request) override { return check(request); }
    bool handleTrim(IoRequestTrim& request) override { return check(request); }

private:
    bool check(const IoRequestBlock& request) const
    {
        checkBlockRange(device_.getBlockCount(), request.start, request.count);
        return true;
    }

    const BlockDevice& device_;
};

} // namespace

BlockDeviceSingleExtent::BlockDeviceSingleExtent(Corvane::CorvaneMgr& manager, BlockDeviceRef parent,
                                                 std::uint64_t firstBlock, std::uint64_t blockCount)
    : BlockDevice(manager),
      extent_(std::move(parent), static_cast<std::int64_t>(firstBlock),
              static_cast<std::int64_t>(firstBlock + blockCount))
{
}

BlockDeviceSingleExtent::~BlockDeviceSingleExtent()
{
    releaseCache();
}

std::uint64_t BlockDeviceSingleExtent::getBytesPerBlock() const
{
    return extent_.getBytesPerBlock();
}

std::uint64_t BlockDeviceSingleExtent::getBlockCount() const
{
    const std::int64_t blocks = extent_.getEnd() - extent_.getStart();
    return blocks > 0 ? static_cast<std::uint64_t>(blocks) : 0;
}

void BlockDeviceSingleExtent::handleIoRequest(IoRequest& request)
{
    Core::TraceScope scope(kTraceClass, "handleIoRequest");
    TransferRangeCheck check(*this);
    request.accept(check);
    extent_.handleIoRequest(request);
}

std::shared_ptr<Utilities::AsyncIo> BlockDeviceSingleExtent::readAheadDevice(std::uint64_t start,
                                                                            std::uint64_t count, void* buffer)
{
    Core::TraceScope scope(kTraceClass, "readAheadDevice");
    const std::uint64_t blocks = getBlockCount();
    const BlockDeviceRef& parent = extent_.getParent();
    if (!parent || count == 0 || start >= blocks || count > blocks - start || extent_.getStart() < 0)
        return {};
    const std::uint64_t first = static_cast<std::uint64_t>(extent_.getStart()) + start;
    parent->flushCache(first, static_cast<std::int64_t>(count));
    return parent->readAheadDevice(first, count, buffer);
}

BlockDeviceExtent* BlockDeviceSingleExtent::getExtent(std::size_t index)
{
    return index == 0 ? &extent_ : nullptr;
}

void BlockDeviceSingleExtent::setExtentStart(std::size_t index, std::uint64_t block)
{
    Core::TraceScope scope(kTraceClass, "setExtentStart");
    if (index == 0) {
        extent_.setStart(static_cast<std::int64_t>(block));
    }
}

void BlockDeviceSingleExtent::setExtentEnd(std::size_t index, std::uint64_t block)
{
    Core::TraceScope scope(kTraceClass, "setExtentEnd");
    if (index == 0) {
        extent_.setEnd(static_cast<std::int64_t>(block));
    }
}

} // namespace Tovra::Disk
