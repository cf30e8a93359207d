#include "Disk/BlockDevice/BlockDevice.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Disk/Cache/StandardCache.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/IoRequest/IoRequest.h"
#include "Utilities/AsyncIo/AsyncIo.h"

#include <string>

namespace Tovra::Disk {

namespace {
constexpr const char* kTraceClass = "BlockDevice";
}

namespace {

[[noreturn]] void raise(const Core::SourceLocation& location, const std::string& text)
{
    throw XDiskError(location, std::make_shared<Core::ErrorString>(text));
}

[[noreturn]] void raiseUnwritten(const Core::SourceLocation& location, std::uint64_t first, std::uint64_t count)
{
    raise(location,
          "Blocks " + std::to_string(first) + " to " + std::to_string(first + count) + " could not be written");
}

} // namespace

BlockDevice::BlockDevice(Corvane::CorvaneMgr& manager) : manager_(manager) {}

BlockDevice::~BlockDevice() = default;

bool BlockDevice::readDevice(std::uint64_t start, std::uint64_t count, void* buffer, bool uncached)
{
    Core::TraceScope scope(kTraceClass, "readDevice");
    IoRequestRead request(start, count, buffer, uncached);
    handleIoRequest(request);
    return true;
}

bool BlockDevice::writeDevice(std::uint64_t start, std::uint64_t count, const void* data, bool uncached,
                              bool writeThrough, bool verifyAfterWrite)
{
    Core::TraceScope scope(kTraceClass, "writeDevice");
    IoRequestWrite request(start, count, data, uncached, writeThrough, verifyAfterWrite);
    handleIoRequest(request);
    return true;
}

std::shared_ptr<Utilities::AsyncIo> BlockDevice::asyncWriteDevice(std::uint64_t start, std::uint64_t count,
                                                                  const void* data, bool uncached)
{
    Core::TraceScope scope(kTraceClass, "asyncWriteDevice");
    IoRequestWrite request(start, count, data, uncached, false, false);
    request.asynchronous = true;
    handleIoRequest(request);
    return request.asyncIo;
}

bool BlockDevice::verifyDevice(std::uint64_t start, std::uint64_t count, bool uncached)
{
    Core::TraceScope scope(kTraceClass, "verifyDevice");
    IoRequestVerify request(start, count, uncached);
    handleIoRequest(request);
    return true;
}

void BlockDevice::flushCache(std::uint64_t start, std::int64_t count)
{
    Core::TraceScope scope(kTraceClass, "flushCache");
    if (count == -1) {
        count = static_cast<std::int64_t>(getBlockCount());
    }
    if (count < 1) {
        return;
    }
    Device::flushCache(start, count);
    IoRequestFlushCache request(start, static_cast<std::uint64_t>(count));
    handleIoRequest(request);
}

BlockDeviceExtent* BlockDevice::getExtent(std::size_t)
{
    return nullptr;
}

void BlockDevice::setExtentStart(std::size_t, std::uint64_t) {}

void BlockDevice::setExtentEnd(std::size_t, std::uint64_t) {}

std::u16string BlockDevice::getName() const
{
    return name_;
}

std::u16string BlockDevice::getDeviceName() const
{
    return getName();
}

void BlockDevice::checkRange(std::uint64_t start, std::uint64_t count) const
{
    checkBlockRange(getBlockCount(), start, count);
}

bool BlockDevice::read(std::uint64_t firstBlock, std::uint64_t count, void* buffer, bool uncached)
{
    Core::TraceScope scope(kTraceClass, "read");
    checkRange(firstBlock, count);
    if (count == 0) {
        return true;
    }
    StandardCache* cache = getCache();
    auto readOnce = [&](std::uint64_t start, std::uint64_t blocks, void* into) {
        return cache != nullptr ? cache->read(start, blocks, into, uncached)
                                : readDevice(start, blocks, into, uncached);
    };
    if (readOnce(firstBlock, count, buffer)) {
        return true;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint64_t bytesPerBlock = getBytesPerBlock();
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!readOnce(firstBlock + i, 1, out + i * bytesPerBlock)) {
            raise(TOVRA_HERE, "Block " + std::to_string(firstBlock + i) + " could not be read");
        }
    }
    return true;
}

bool BlockDevice::write(std::uint64_t firstBlock, std::uint64_t count, const void* data, bool uncached,
                        bool writeThrough, bool verifyAfterWrite)
{
    Core::TraceScope scope(kTraceClass, "write");
    checkRange(firstBlock, count);
    if (count == 0) {
        return true;
    }
    StandardCache* cache = getCache();
    const bool written = cache != nullptr
                             ? cache->write(firstBlock, count, data, uncached, writeThrough, verifyAfterWrite)
                             : writeDevice(firstBlock, count, data, uncached, writeThrough, verifyAfterWrite);
    if (!written) {
        raiseUnwritten(TOVRA_HERE, firstBlock, count);
    }
    return true;
}

bool BlockDevice::writeTaking(std::uint64_t firstBlock, std::uint64_t count, UnfilledPageBytes& bytes)
{
    Core::TraceScope scope(kTraceClass, "writeTaking");
    checkRange(firstBlock, count);
    if (count == 0)
        return true;
    StandardCache* cache = getCache();
    if (cache == nullptr) {
        // Down to the drive, whose cache may take the bytes.
        IoRequestWrite request(firstBlock, count, bytes.data(), false, false, false);
        request.owned = &bytes;
        handleIoRequest(request);
        return true;
    }
    if (!cache->writeTaking(firstBlock, count, bytes)) {
        raiseUnwritten(TOVRA_HERE, firstBlock, count);
    }
    return true;
}

bool BlockDevice::lock(std::int32_t mode, bool force, bool* forceNeeded)
{
    Core::TraceScope scope(kTraceClass, "lock");
    IoRequestLock request(mode, force);
    handleIoRequest(request);
    if (forceNeeded != nullptr) {
        *forceNeeded = request.forceNeeded;
    }
    return request.locked;
}

bool BlockDevice::unlock(std::int32_t mode)
{
    Core::TraceScope scope(kTraceClass, "unlock");
    flushCache(0, -1);
    IoRequestUnlock request(mode);
    handleIoRequest(request);
    return request.unlocked;
}

void BlockDevice::trim(std::uint64_t start, std::uint64_t count)
{
    Core::TraceScope scope(kTraceClass, "trim");
    flushCache(0, -1);
    IoRequestTrim request(start, count);
    handleIoRequest(request);
}

std::vector<DiskExtent> BlockDevice::getExtents()
{
    Core::TraceScope scope(kTraceClass, "getExtents");
    IoRequestGetExtents request(0, getBlockCount());
    handleIoRequest(request);
    return request.extents;
}

std::uint64_t BlockDevice::getAbsoluteLba(std::uint64_t block)
{
    Core::TraceScope scope(kTraceClass, "getAbsoluteLba");
    IoRequestAbsoluteLbaBlock request(block);
    handleIoRequest(request);
    return request.start;
}

void BlockDevice::getChsGeometry(std::uint64_t& cylinders, std::uint64_t& heads, std::uint64_t& sectorsPerTrack)
{
    Core::TraceScope scope(kTraceClass, "getChsGeometry");
    IoRequestGetChsGeometry request;
    handleIoRequest(request);
    request.getGeometry(cylinders, heads, sectorsPerTrack);
}

void BlockDevice::translateLbaToChs(std::uint64_t block, std::uint64_t& cylinder, std::uint64_t& head,
                                    std::uint64_t& sector)
{
    Core::TraceScope scope(kTraceClass, "translateLbaToChs");
    std::uint64_t cylinders = 0;
    std::uint64_t heads = 0;
    std::uint64_t sectorsPerTrack = 0;
    getChsGeometry(cylinders, heads, sectorsPerTrack);
    if (heads == 0 || sectorsPerTrack == 0) {
        raise(TOVRA_HERE, "The device has no CHS geometry");
    }
    const std::uint64_t perCylinder = heads * sectorsPerTrack;
    cylinder = block / perCylinder;
    const std::uint64_t rest = block % perCylinder;
    head = rest / sectorsPerTrack;
    sector = rest % sectorsPerTrack + 1;
}

std::uint64_t BlockDevice::translateChsToLba(std::uint64_t cylinder, std::uint64_t head, std::uint64_t sector)
{
    Core::TraceScope scope(kTraceClass, "translateChsToLba");
    std::uint64_t cylinders = 0;
    std::uint64_t heads = 0;
    std::uint64_t sectorsPerTrack = 0;
    getChsGeometry(cylinders, heads, sectorsPerTrack);
    if (heads == 0 || sectorsPerTrack == 0 || sector == 0) {
        raise(TOVRA_HERE, "The device has no CHS geometry");
    }
    return (cylinder * heads + head) * sectorsPerTrack + sector - 1;
}

const DiskDriveDescriptor* BlockDevice::getDiskDrive()
{
    Core::TraceScope scope(kTraceClass, "getDiskDrive");
    IoRequestDiskDrive request;
    handleIoRequest(request);
    return request.drive;
}

std::uint64_t BlockDevice::getPreferredBlockCount()
{
    Core::TraceScope scope(kTraceClass, "getPreferredBlockCount");
    IoRequestGetPreferredBlockCount request;
    handleIoRequest(request);
    return request.blockCount;
}

bool BlockDevice::supportsNativeDiskLayout()
{
    Core::TraceScope scope(kTraceClass, "supportsNativeDiskLayout");
    IoRequestNativeDiskLayout request(nullptr);
    handleIoRequest(request);
    return request.result;
}

bool BlockDevice::setNativeDiskLayout(const PlainDiskLayout& layout)
{
    Core::TraceScope scope(kTraceClass, "setNativeDiskLayout");
    IoRequestNativeDiskLayout request(&layout);
    handleIoRequest(request);
    return request.result;
}

void BlockDevice::callbackOnBlocks(std::uint64_t start, std::uint64_t count, BlockRangeCallback& callback)
{
    Core::TraceScope scope(kTraceClass, "callbackOnBlocks");
    IoRequestBlockCallback request(start, count, &callback);
    handleIoRequest(request);
}

std::uint64_t BlockDevice::getMaxBlockCount()
{
    return getBlockCount();
}

bool BlockDevice::setBlockCount(std::uint64_t, bool)
{
    return false;
}

bool BlockDevice::keepsDriveCapacity()
{
    return false;
}

} // namespace Tovra::Disk
