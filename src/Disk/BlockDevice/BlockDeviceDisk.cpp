#include "Disk/BlockDevice/BlockDeviceDisk.h"

#include "Core/Trace.h"
#include "Disk/AsyncIo/DiskAsyncIo.h"
#include "Disk/Ata/AtaDevice.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/IoRequest/BlockRangeCallback.h"
#include "Disk/IoRequest/IoRequest.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {
constexpr const char* kTraceClass = "BlockDeviceDisk";
}

BlockDeviceDisk::BlockDeviceDisk(Corvane::CorvaneMgr& manager, DiskDriveRef drive)
    : BlockDevice(manager), drive_(std::move(drive))
{
}

BlockDeviceDisk::~BlockDeviceDisk()
{
    releaseCache();
}

std::uint64_t BlockDeviceDisk::getBytesPerBlock() const
{
    return drive_->getBytesPerBlock();
}

std::uint64_t BlockDeviceDisk::getBlockCount() const
{
    return ownBlockCount_ != 0 ? ownBlockCount_ : drive_->getBlockCount();
}

std::uint64_t BlockDeviceDisk::getMaxBlockCount()
{
    if (!drive_->canSetTotalSectors())
        return getBlockCount();
    return static_cast<std::uint64_t>(std::max<std::int64_t>(drive_->getNativeTotalSectors(), 0));
}

bool BlockDeviceDisk::setBlockCount(std::uint64_t count, bool passToDrive)
{
    Core::TraceScope scope(kTraceClass, "setBlockCount");
    const auto native = static_cast<std::uint64_t>(std::max<std::int64_t>(drive_->getNativeTotalSectors(), 0));
    if (count == 0 || count > std::max(native, drive_->getBlockCount()))
        return false;
    if (passToDrive && drive_->canSetTotalSectors() &&
        !drive_->setTotalSectors(static_cast<std::int64_t>(count), false, false))
        return false;
    ownBlockCount_ = count == drive_->getBlockCount() ? 0 : count;
    return true;
}

bool BlockDeviceDisk::keepsDriveCapacity()
{
    return !drive_->canSetTotalSectors();
}

void BlockDeviceDisk::handleIoRequest(IoRequest& request)
{
    Core::TraceScope scope(kTraceClass, "handleIoRequest");
    request.accept(*this);
}

bool BlockDeviceDisk::handleAbsoluteLbaBlock(IoRequestAbsoluteLbaBlock&)
{
    return true;
}

bool BlockDeviceDisk::handleBlockCallback(IoRequestBlockCallback& request)
{
    if (request.callback != nullptr) {
        request.callback->blocksReached(*this, request.start, request.count);
    }
    return true;
}

bool BlockDeviceDisk::handleGetChsGeometry(IoRequestGetChsGeometry& request)
{
    request.setGeometry(static_cast<std::uint64_t>(drive_->getCylinders()),
                        static_cast<std::uint64_t>(drive_->getHeads()),
                        static_cast<std::uint64_t>(drive_->getSectorsPerTrack()));
    return true;
}

bool BlockDeviceDisk::handleGetExtents(IoRequestGetExtents& request)
{
    request.extents.push_back({drive_.get(), request.start, request.count});
    return true;
}

bool BlockDeviceDisk::handleGetPreferredBlockCount(IoRequestGetPreferredBlockCount& request)
{
    request.blockCount = drive_->getPreferredBlockCount();
    return true;
}

// A partition's lock is its drive's: the drive's own device is held for
// the lock's mode. Forcing cannot take a disk from another program.
bool BlockDeviceDisk::handleLock(IoRequestLock& request)
{
    request.locked = drive_->lock(request.mode, request.force);
    return true;
}

std::shared_ptr<Utilities::AsyncIo> BlockDeviceDisk::readAheadDevice(std::uint64_t start, std::uint64_t count,
                                                                     void* buffer)
{
    Core::TraceScope scope(kTraceClass, "readAheadDevice");
    const std::uint64_t blocks = drive_->getBlockCount();
    if (count == 0 || start >= blocks || count > blocks - start)
        return {};
    drive_->flushCache(start, static_cast<std::int64_t>(count));
    return drive_->readAheadDevice(start, count, buffer);
}

bool BlockDeviceDisk::handleRead(IoRequestRead& request)
{
    drive_->read(request.start, request.count, request.buffer, request.uncached, deviceFlag_);
    return true;
}

bool BlockDeviceDisk::handleVerify(IoRequestVerify& request)
{
    checkRange(request.start, request.count);
    drive_->verifyDevice(request.start, request.count, request.uncached);
    return true;
}

bool BlockDeviceDisk::handleUnlock(IoRequestUnlock& request)
{
    request.setResult(drive_->unlock(request.mode));
    return true;
}

bool BlockDeviceDisk::handleWrite(IoRequestWrite& request)
{
    if (request.asynchronous) {
        request.setAsyncIo(drive_->asyncWrite(request.start, request.count, request.data));
    } else {
        drive_->write(request.start, request.count, request.data, request.uncached, request.writeThrough,
                      request.verifyAfterWrite, deviceFlag_, request.owned);
    }
    return true;
}

bool BlockDeviceDisk::handleDiskDrive(IoRequestDiskDrive& request)
{
    request.drive = drive_.get();
    return true;
}

bool BlockDeviceDisk::handleNativeDiskLayout(IoRequestNativeDiskLayout& request)
{
    const PlainDiskLayout* layout = request.getLayout();
    request.setResult(layout != nullptr ? drive_->setNativeDiskLayout(*layout) : drive_->supportsNativeDiskLayout());
    return true;
}

bool BlockDeviceDisk::handleFlushCache(IoRequestFlushCache& request)
{
    drive_->flushCache(request.start, static_cast<std::int64_t>(request.count));
    return true;
}

bool BlockDeviceDisk::handleTrim(IoRequestTrim& request)
{
    if (std::shared_ptr<AtaDevice> ata = drive_->getAtaDevice()) {
        checkRange(request.start, request.count);
        drive_->flushCache(0, -1);
        ata->trim(request.start, request.count);
    }
    return true;
}

} // namespace Tovra::Disk
