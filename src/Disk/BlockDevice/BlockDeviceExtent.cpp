#include "Disk/BlockDevice/BlockDeviceExtent.h"

#include "Core/Trace.h"
#include "Disk/IoRequest/IoRequest.h"

namespace Tovra::Disk {

namespace {
constexpr const char* kClassName = "BlockDeviceExtent";
}

bool BlockDeviceExtent::PreHandler::handleBlock(IoRequestBlock& request)
{
    request.start += static_cast<std::uint64_t>(start);
    return true;
}

BlockDeviceExtent::BlockDeviceExtent(BlockDeviceRef parent, std::int64_t start, std::int64_t end)
    : parent_(std::move(parent)), start_(start), end_(end), preHandler_(start, end)
{
    Core::TraceScope scope(kClassName, "constructor");
}

BlockDeviceExtent::BlockDeviceExtent(const BlockDeviceExtent& other) = default;

BlockDeviceExtent& BlockDeviceExtent::operator=(const BlockDeviceExtent& other) = default;

BlockDeviceExtent::~BlockDeviceExtent()
{
    Core::TraceScope scope(kClassName, "destructor");
}

std::uint64_t BlockDeviceExtent::getBytesPerBlock() const
{
    return parent_->getBytesPerBlock();
}

void BlockDeviceExtent::handleIoRequest(IoRequest& request)
{
    Core::TraceScope scope(kClassName, "handleIoRequest");
    request.accept(preHandler_);
    parent_->handleIoRequest(request);
}

void BlockDeviceExtent::setStart(std::int64_t value)
{
    Core::TraceScope scope(kClassName, "setStart");
    start_ = value;
    preHandler_.start = value;
}

void BlockDeviceExtent::setEnd(std::int64_t value)
{
    Core::TraceScope scope(kClassName, "setEnd");
    end_ = value;
    preHandler_.end = value;
}

} // namespace Tovra::Disk
