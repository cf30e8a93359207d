#include "Filesystem/Fat/FatBlockServer.h"

#include "Core/Trace.h"
#include "Disk/Errors/XDiskError.h"
#include "Filesystem/Fat/FatReadOnlyEnforcer.h"
#include "Filesystem/Fat/XFatError.h"

#include <algorithm>
#include <string>

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatBlockServer";

std::string rangeText(std::uint64_t start, std::uint64_t count)
{
    return "sectors " + std::to_string(start) + " to " + std::to_string(start + count);
}

} // namespace

FatBlockServer::FatBlockServer(const std::uint8_t* readOnly, std::shared_ptr<Disk::BlockDevice> device,
                               std::uint64_t sectorCount)
    : readOnly_(readOnly), device_(std::move(device)), sectorCount_(sectorCount)
{
    Core::TraceScope scope(kClass, "ctor");
    bytesPerSector_ = device_->getBytesPerBlock();
    preferredTransfer_ = device_->getPreferredBlockCount();
}

FatBlockServer::~FatBlockServer()
{
    Core::TraceScope scope(kClass, "dtor");
}

void FatBlockServer::checkRange(std::uint64_t start, std::uint64_t count) const
{
    const std::uint64_t end = std::min(sectorCount_, device_->getBlockCount());
    if (start > end || count > end - start)
        raiseFatError(TOVRA_HERE, FilesystemStatus::fsCorruptMetaData,
                      rangeText(start, count) + " lie outside the volume");
}

void FatBlockServer::transfer(const FatIoRequest& request, bool writing)
{
    checkRange(request.start, request.count);
    if (observer_ != nullptr)
        observer_->accessed(request.start, request.count);
    lastPosition_ = request.start;
    bool done = false;
    try {
        done = writing ? device_->write(request.start, request.count, request.buffer, request.flagA, request.flagB,
                                        thirdWriteFlag_)
                       : device_->read(request.start, request.count, request.buffer, request.flagA);
    } catch (const Disk::XDiskError& error) {
        // The call fails with the device's reason; no caller sees stale bytes.
        raiseFatError(TOVRA_HERE, FilesystemStatus::fsDeviceError, error.getError());
    }
    written_ = written_ || (writing && done);
    if (!done)
        raiseFatError(TOVRA_HERE, FilesystemStatus::fsDeviceError,
                      rangeText(request.start, request.count) +
                          (writing ? " could not be written" : " could not be read"));
}

void FatBlockServer::sortForSweep(std::size_t count, FatIoRequest* requests, std::uint64_t lastPosition)
{
    if (count < 2)
        return;
    std::sort(requests, requests + count, [lastPosition](const FatIoRequest& x, const FatIoRequest& y) {
        const bool xAhead = x.start >= lastPosition;
        const bool yAhead = y.start >= lastPosition;
        if (xAhead != yAhead)
            return xAhead;
        return x.start < y.start;
    });
}

void FatBlockServer::read(std::uint64_t start, std::uint64_t count, void* buffer, bool bypassCache)
{
    Core::TraceScope scope(kClass, "read");
    transfer(FatIoRequest{start, count, buffer, bypassCache, false}, false);
}

void FatBlockServer::readMultiple(std::size_t count, FatIoRequest* requests)
{
    Core::TraceScope scope(kClass, "readMultiple");
    sortForSweep(count, requests, lastPosition_);
    for (std::size_t i = 0; i < count; ++i)
        transfer(requests[i], false);
}

void FatBlockServer::write(std::uint64_t start, std::uint64_t count, const void* buffer, bool flagA, bool flagB)
{
    Core::TraceScope scope(kClass, "write");
    FatReadOnlyEnforcer::check(readOnly_);
    transfer(FatIoRequest{start, count, const_cast<void*>(buffer), flagA, flagB}, true);
}

void FatBlockServer::writeMultiple(std::size_t count, FatIoRequest* requests)
{
    Core::TraceScope scope(kClass, "writeMultiple");
    FatReadOnlyEnforcer::check(readOnly_);
    sortForSweep(count, requests, lastPosition_);
    for (std::size_t i = 0; i < count; ++i)
        checkRange(requests[i].start, requests[i].count);
    for (std::size_t i = 0; i < count; ++i)
        transfer(requests[i], true);
}

} // namespace Tovra::Filesystem
