#include "Disk/IoRequest/IoRequest.h"

#include "Core/Exception.h"
#include "Disk/AsyncIo/DiskAsyncIo.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/IoRequest/BlockRangeCallback.h"
#include "Disk/IoRequest/IoRequestHandler.h"
#include "Disk/IoRequest/IoRequestReceiver.h"

namespace Tovra::Disk {

namespace {

// How long setAsyncIo waits for an older pending write, and after an abort.
constexpr std::uint32_t kPendingWriteWaitMs = 10000;
constexpr std::uint32_t kAbortWaitMs = 1000;

const std::uint8_t* advance(const void* data, std::uint64_t blocks, const IoRequestReceiver& receiver)
{
    return static_cast<const std::uint8_t*>(data) + blocks * receiver.getBytesPerBlock();
}

// Finishes a write handle that is being dropped and raises its failure.
void collectWrite(Utilities::AsyncIo& handle)
{
    if (auto* disk = dynamic_cast<DiskAsyncIo*>(&handle)) {
        disk->complete(kPendingWriteWaitMs);
        return;
    }
    if (!handle.isComplete()) {
        handle.wait(kPendingWriteWaitMs);
        if (!handle.isComplete()) {
            handle.abort();
            handle.wait(kAbortWaitMs);
        }
        if (!handle.isComplete()) {
            throw XDiskError(TOVRA_HERE,
                             std::make_shared<Core::ErrorString>("Asynchronous write did not complete"));
        }
    }
    if (std::shared_ptr<Core::GenericError> error = handle.getResult(nullptr)) {
        throw XDiskError(TOVRA_HERE, error);
    }
}

} // namespace

IoRequestReceiver::~IoRequestReceiver() = default;
BlockRangeCallback::~BlockRangeCallback() = default;
IoRequest::~IoRequest() = default;

bool IoRequestBlock::accept(IoRequestHandler& handler)
{
    return handler.handleBlock(*this);
}

void IoRequestBlock::reissue(std::uint64_t, IoRequestReceiver&, std::uint64_t, std::uint64_t) {}

bool IoRequestAbsoluteLbaBlock::accept(IoRequestHandler& handler)
{
    return handler.handleAbsoluteLbaBlock(*this);
}

bool IoRequestBlockCallback::accept(IoRequestHandler& handler)
{
    return handler.handleBlockCallback(*this);
}

void IoRequestBlockCallback::reissue(std::uint64_t, IoRequestReceiver& receiver, std::uint64_t newStart,
                                     std::uint64_t newCount)
{
    IoRequestBlockCallback request(newStart, newCount, callback);
    receiver.handleIoRequest(request);
}

bool IoRequestGetChsGeometry::accept(IoRequestHandler& handler)
{
    return handler.handleGetChsGeometry(*this);
}

void IoRequestGetChsGeometry::setGeometry(std::uint64_t newCylinders, std::uint64_t newHeads,
                                          std::uint64_t newSectorsPerTrack)
{
    cylinders = newCylinders;
    heads = newHeads;
    sectorsPerTrack = newSectorsPerTrack;
    valid = true;
}

void IoRequestGetChsGeometry::getGeometry(std::uint64_t& outCylinders, std::uint64_t& outHeads,
                                          std::uint64_t& outSectorsPerTrack) const
{
    outCylinders = cylinders;
    outHeads = heads;
    outSectorsPerTrack = sectorsPerTrack;
}

bool IoRequestGetExtents::accept(IoRequestHandler& handler)
{
    return handler.handleGetExtents(*this);
}

bool IoRequestGetPreferredBlockCount::accept(IoRequestHandler& handler)
{
    return handler.handleGetPreferredBlockCount(*this);
}

bool IoRequestLock::accept(IoRequestHandler& handler)
{
    return handler.handleLock(*this);
}

IoRequestRead::~IoRequestRead() = default;

bool IoRequestRead::accept(IoRequestHandler& handler)
{
    return handler.handleRead(*this);
}

void IoRequestRead::reissue(std::uint64_t offset, IoRequestReceiver& receiver, std::uint64_t newStart,
                            std::uint64_t newCount)
{
    IoRequestRead request(newStart, newCount, const_cast<std::uint8_t*>(advance(buffer, offset, receiver)),
                          uncached);
    receiver.handleIoRequest(request);
}

bool IoRequestVerify::accept(IoRequestHandler& handler)
{
    return handler.handleVerify(*this);
}

void IoRequestVerify::reissue(std::uint64_t, IoRequestReceiver& receiver, std::uint64_t newStart,
                              std::uint64_t newCount)
{
    IoRequestVerify request(newStart, newCount, false);
    receiver.handleIoRequest(request);
}

bool IoRequestUnlock::accept(IoRequestHandler& handler)
{
    return handler.handleUnlock(*this);
}

IoRequestWrite::~IoRequestWrite() = default;

bool IoRequestWrite::accept(IoRequestHandler& handler)
{
    return handler.handleWrite(*this);
}

void IoRequestWrite::reissue(std::uint64_t offset, IoRequestReceiver& receiver, std::uint64_t newStart,
                             std::uint64_t newCount)
{
    IoRequestWrite request(newStart, newCount, advance(data, offset, receiver), uncached, writeThrough,
                           verifyAfterWrite);
    receiver.handleIoRequest(request);
}

void IoRequestWrite::setAsyncIo(const std::shared_ptr<Utilities::AsyncIo>& handle)
{
    if (asyncIo && asyncIo != handle) {
        // The old handle is dropped even when its write failed.
        std::shared_ptr<Utilities::AsyncIo> old = std::move(asyncIo);
        asyncIo = handle;
        collectWrite(*old);
        return;
    }
    asyncIo = handle;
}

bool IoRequestDiskDrive::accept(IoRequestHandler& handler)
{
    return handler.handleDiskDrive(*this);
}

bool IoRequestNativeDiskLayout::accept(IoRequestHandler& handler)
{
    return handler.handleNativeDiskLayout(*this);
}

bool IoRequestFlushCache::accept(IoRequestHandler& handler)
{
    return handler.handleFlushCache(*this);
}

void IoRequestFlushCache::reissue(std::uint64_t, IoRequestReceiver& receiver, std::uint64_t newStart,
                                  std::uint64_t newCount)
{
    IoRequestFlushCache request(newStart, newCount);
    receiver.handleIoRequest(request);
}

bool IoRequestTrim::accept(IoRequestHandler& handler)
{
    return handler.handleTrim(*this);
}

void IoRequestTrim::reissue(std::uint64_t, IoRequestReceiver& receiver, std::uint64_t newStart,
                            std::uint64_t newCount)
{
    IoRequestTrim request(newStart, newCount);
    receiver.handleIoRequest(request);
}

} // namespace Tovra::Disk
