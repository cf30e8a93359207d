#include "Disk/VolumeMove/BlockDeviceVolumeMove.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDeviceDiskManager.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/IoRequest/IoRequest.h"

#include <algorithm>
#include <limits>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "BlockDeviceVolumeMove";
// Shares of the cache controller's memory for the two places.
constexpr std::int32_t kOldPlaceCachePercent = 10;
constexpr std::int32_t kNewPlaceCachePercent = 70;

[[noreturn]] void raise(const Core::SourceLocation& location, const std::string& text)
{
    throw XDiskError(location, std::make_shared<Core::ErrorString>(text));
}

template <class T>
T* service(const char* name)
{
    return dynamic_cast<T*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName(name));
}

CacheController* cacheController()
{
    return service<CacheController>("CacheController");
}

// The whole-disk device of the disk manager's fixed drive under the device.
BlockDeviceRef wholeDisk(BlockDevice& device)
{
    const DiskDriveDescriptor* drive = device.getDiskDrive();
    auto* disks = service<DiskManager>("DiskManager");
    auto* devices = service<BlockDeviceDiskManager>("BlockDeviceDiskManager");
    if (drive != nullptr && disks != nullptr && devices != nullptr) {
        const std::int32_t id = drive->getUserInterfaceId();
        for (std::uint32_t i = 0; i < disks->getFixedDriveCount(); ++i) {
            DiskDriveRef fixed = disks->getFixedDrive(i);
            if (fixed && fixed->getUserInterfaceId() == id) {
                return devices->getBlockDeviceDisk(fixed);
            }
        }
    }
    raise(TOVRA_HERE, "The volume to move lies on no drive of the disk manager");
}

// Reads and writes, told apart from the other requests, with their range
// before a window shifts it.
class TransferKind : public IoRequestHandler {
public:
    bool handleRead(IoRequestRead& request) override { return take(request, Kind::read); }
    bool handleWrite(IoRequestWrite& request) override { return take(request, Kind::write); }

    enum class Kind { other, read, write };
    Kind kind = Kind::other;
    std::int64_t start = 0;
    std::int64_t count = 0;

private:
    bool take(const IoRequestBlock& request, Kind what)
    {
        kind = what;
        start = static_cast<std::int64_t>(request.start);
        count = static_cast<std::int64_t>(request.count);
        return true;
    }
};

} // namespace

BlockDeviceVolumeMove::BlockDeviceVolumeMove(Corvane::CorvaneMgr& manager, BlockDeviceRef sourceDevice,
                                             std::int64_t oldStartBlock, std::int64_t newStartBlock)
    : BlockDevice(manager), source(std::move(sourceDevice)), oldStart(oldStartBlock), newStart(newStartBlock)
{
    Core::TraceScope scope(kClassName, "constructor");
    if (!source) {
        raise(TOVRA_HERE, "The volume to move has no block device");
    }
    boundary = movesDown() ? 0 : std::numeric_limits<std::int64_t>::max();
    source->flushCache(0, -1);
    CacheController* caches = cacheController();
    if (caches != nullptr) {
        caches->removeCache(source.get());
    }
    BlockDeviceRef disk = wholeDisk(*source);
    const std::uint64_t base = source->getAbsoluteLba(0);
    const std::uint64_t blocks = source->getBlockCount();
    const std::int64_t target = static_cast<std::int64_t>(base) + (newStart - oldStart);
    if (target < 0 || static_cast<std::uint64_t>(target) > disk->getBlockCount() ||
        blocks > disk->getBlockCount() - static_cast<std::uint64_t>(target)) {
        raise(TOVRA_HERE, "The new place of the volume lies past the end of its disk");
    }
    oldWindow = std::make_shared<BlockDeviceSingleExtent>(manager, disk, base, blocks);
    newWindow = std::make_shared<BlockDeviceSingleExtent>(manager, disk, static_cast<std::uint64_t>(target), blocks);
    if (caches != nullptr) {
        caches->setCache(oldWindow.get(), kOldPlaceCachePercent, static_cast<std::int64_t>(blocks));
        caches->setCache(newWindow.get(), kNewPlaceCachePercent, static_cast<std::int64_t>(blocks));
    }
}

BlockDeviceVolumeMove::~BlockDeviceVolumeMove()
{
    Core::TraceScope scope(kClassName, "destructor");
    if (CacheController* caches = cacheController()) {
        caches->removeCache(oldWindow.get());
        caches->removeCache(newWindow.get());
    }
    newWindow.reset();
    oldWindow.reset();
    source.reset();
}

std::shared_ptr<BlockDevice> BlockDeviceVolumeMove::finishMove()
{
    Core::TraceScope scope(kClassName, "finishMove");
    newWindow->flushCache(0, -1);
    return source;
}

std::uint64_t BlockDeviceVolumeMove::getBytesPerBlock() const
{
    return source->getBytesPerBlock();
}

std::uint64_t BlockDeviceVolumeMove::getBlockCount() const
{
    return source->getBlockCount();
}

BlockDeviceExtent* BlockDeviceVolumeMove::getExtent(std::size_t index)
{
    return source->getExtent(index);
}

void BlockDeviceVolumeMove::setExtentStart(std::size_t index, std::uint64_t block)
{
    source->setExtentStart(index, block);
}

void BlockDeviceVolumeMove::setExtentEnd(std::size_t index, std::uint64_t block)
{
    source->setExtentEnd(index, block);
}

std::u16string BlockDeviceVolumeMove::getName() const
{
    return source->getName();
}

std::u16string BlockDeviceVolumeMove::getDeviceName() const
{
    return source->getDeviceName();
}

void BlockDeviceVolumeMove::handleIoRequest(IoRequest& request)
{
    Core::TraceScope scope(kClassName, "handleIoRequest");
    TransferKind transfer;
    request.accept(transfer);
    const bool handled = request.accept(*this);
    switch (transfer.kind) {
    case TransferKind::Kind::read: {
        const bool fromNew = movesDown() ? transfer.start < boundary : boundary < transfer.start;
        (fromNew ? newWindow : oldWindow)->handleIoRequest(request);
        break;
    }
    case TransferKind::Kind::write:
        newWindow->handleIoRequest(request);
        boundary = movesDown() ? std::max(boundary, transfer.start + transfer.count)
                               : std::min(boundary, transfer.start);
        break;
    case TransferKind::Kind::other:
        if (!handled) {
            source->handleIoRequest(request);
        }
        break;
    }
}

bool BlockDeviceVolumeMove::toSource(IoRequest& request)
{
    source->handleIoRequest(request);
    return true;
}

bool BlockDeviceVolumeMove::handleAbsoluteLbaBlock(IoRequestAbsoluteLbaBlock& request)
{
    return toSource(request);
}

bool BlockDeviceVolumeMove::handleGetChsGeometry(IoRequestGetChsGeometry& request)
{
    return toSource(request);
}

bool BlockDeviceVolumeMove::handleGetExtents(IoRequestGetExtents& request)
{
    return toSource(request);
}

bool BlockDeviceVolumeMove::handleLock(IoRequestLock& request)
{
    return toSource(request);
}

bool BlockDeviceVolumeMove::handleUnlock(IoRequestUnlock& request)
{
    return toSource(request);
}

bool BlockDeviceVolumeMove::handleDiskDrive(IoRequestDiskDrive& request)
{
    return toSource(request);
}

bool BlockDeviceVolumeMove::handleNativeDiskLayout(IoRequestNativeDiskLayout& request)
{
    return toSource(request);
}

bool BlockDeviceVolumeMove::handleTrim(IoRequestTrim& request)
{
    return toSource(request);
}

} // namespace Tovra::Disk
