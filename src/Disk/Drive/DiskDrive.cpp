#include "Disk/Drive/DiskDrive.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Disk/Cache/StandardCache.h"
#include "Disk/Drive/DiskAsyncIoNormal.h"
#include "Disk/Errors/DiskLog.h"
#include "Disk/Errors/XDiskError.h"
#include "Utilities/Settings/SettingKeys.h"

#include <cstring>
#include <ostream>
#include <sstream>
#include <string>

namespace Tovra::Disk {

namespace {
constexpr const char* kTraceClass = "DiskDrive";
}

namespace {

bool noWrite()
{
    return diskSetting(Utilities::Keys::kNoWrite);
}

[[noreturn]] void raise(const Core::SourceLocation& location, const std::string& text)
{
    throw XDiskError(location, std::make_shared<Core::ErrorString>(text));
}

} // namespace

std::atomic<std::int32_t>& lastWrittenDrive() noexcept
{
    static std::atomic<std::int32_t> drive{-1};
    return drive;
}

DiskDrive::DiskDrive(Corvane::CorvaneMgr& manager) : manager_(manager) {}

DiskDrive::~DiskDrive() = default;

std::uint64_t DiskDrive::getBlockCount() const
{
    const std::int64_t total = getTotalSectors();
    return total > 0 ? static_cast<std::uint64_t>(total) : 0;
}

std::uint64_t DiskDrive::getBytesPerBlock() const
{
    const std::int64_t bytes = getBytesPerSector();
    return bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
}

void DiskDrive::checkRange(std::uint64_t start, std::uint64_t count) const
{
    checkBlockRange(getBlockCount(), start, count);
}

bool DiskDrive::read(std::uint64_t start, std::uint64_t count, void* buffer, bool uncached, std::int32_t)
{
    Core::TraceScope scope(kTraceClass, "read");
    checkRange(start, count);
    if (count == 0) {
        return true;
    }
    StandardCache* cache = getCache();
    failedWrite_.failed = false;
    try {
        if (cache != nullptr ? cache->read(start, count, buffer, uncached)
                             : readDevice(start, count, buffer, uncached)) {
            return true;
        }
    } catch (const XDiskError& e) {
        // A read's own failure is retried sector by sector below.
        if (failedWrite_.failed)
            raiseFailedWrite(e);
    }
    readBlockByBlock(start, count, static_cast<std::uint8_t*>(buffer), uncached);
    return true;
}

void DiskDrive::noteFailedWrite(std::uint64_t start, std::uint64_t count) noexcept
{
    failedWrite_ = {true, start, count};
}

void DiskDrive::raiseFailedWrite(const XDiskError& error)
{
    const FailedWrite write = failedWrite_;
    failedWrite_.failed = false;
    raiseWriteError(error, write.start, write.count);
}

void DiskDrive::raiseWriteError(const XDiskError& error, std::uint64_t start, std::uint64_t count)
{
    DeviceErrorCallback* callback = getErrorCallback();
    if (callback != nullptr)
        callback->deviceError(DeviceErrorCallback::kWrite, error, start, count);
    if (dynamic_cast<const XDiskWriteError*>(&error) == nullptr)
        throwWriteError(error, start, count);
    throw dynamic_cast<const XDiskWriteError&>(error);
}

std::string DiskDrive::deviceName()
{
    const DeviceErrorCallback* callback = getErrorCallback();
    std::string name = callback != nullptr ? callback->deviceName() : std::string();
    if (name.empty())
        name = "Disk " + std::to_string(getUserInterfaceId() + 1);
    return name;
}

void DiskDrive::throwWriteError(const XDiskError& error, std::uint64_t start, std::uint64_t count)
{
    const XDiskWriteError failure(TOVRA_HERE, error.getError(), deviceName(), start, count);
    keepRaisedWriteError(failure);
    throw failure;
}

void DiskDrive::readBlockByBlock(std::uint64_t start, std::uint64_t count, std::uint8_t* buffer, bool uncached)
{
    Core::TraceScope scope(kTraceClass, "readBlockByBlock");
    StandardCache* cache = getCache();
    const std::uint64_t bytesPerSector = getBytesPerBlock();
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint8_t* sector = buffer + i * bytesPerSector;
        try {
            const bool done = cache != nullptr ? cache->read(start + i, 1, sector, uncached)
                                               : readDevice(start + i, 1, sector, uncached);
            if (!done) {
                raise(TOVRA_HERE, "Sector " + std::to_string(start + i) + " could not be read");
            }
        } catch (XDiskError& e) {
            if (failedWrite_.failed)
                raiseFailedWrite(e);
            DeviceErrorCallback* callback = getErrorCallback();
            if (callback == nullptr || !callback->deviceError(DeviceErrorCallback::kRead, e, start + i, 1)) {
                // The device's own error, with the drive and the sector it failed at.
                e.addPlace("Sector " + std::to_string(start + i) + " could not be read");
                e.addReadDevice(deviceName(), start + i, 1);
                throw;
            }
            std::memset(sector, 0, static_cast<std::size_t>(bytesPerSector));
        }
    }
}

bool DiskDrive::write(std::uint64_t start, std::uint64_t count, const void* data, bool uncached, bool writeThrough,
                      bool verifyAfterWrite, std::int32_t, UnfilledPageBytes* owned)
{
    Core::TraceScope scope(kTraceClass, "write");
    checkRange(start, count);
    if (count == 0 || noWrite()) {
        return true;
    }
    lastWrittenDrive() = getUserInterfaceId();
    StandardCache* cache = getCache();
    failedWrite_.failed = false;
    try {
        const bool taking = cache != nullptr && owned != nullptr && owned->data() == data && !uncached &&
                            !writeThrough && !verifyAfterWrite;
        const bool written = taking ? cache->writeTaking(start, count, *owned)
                             : cache != nullptr
                                 ? cache->write(start, count, data, uncached, writeThrough, verifyAfterWrite)
                                 : writeDevice(start, count, data, uncached, writeThrough, verifyAfterWrite);
        if (!written) {
            XDiskError failed(TOVRA_HERE, std::make_shared<Core::ErrorString>(
                                              "Sectors " + std::to_string(start) + " to " +
                                              std::to_string(start + count) + " could not be written"));
            failed.markPlacedInText();
            throw failed;
        }
    } catch (XDiskError& e) {
        // Cached blocks written back on the way failed: those sectors are named.
        if (failedWrite_.failed && (failedWrite_.start != start || failedWrite_.count != count))
            raiseFailedWrite(e);
        DeviceErrorCallback* callback = getErrorCallback();
        if (callback == nullptr || !callback->deviceError(DeviceErrorCallback::kWrite, e, start, count)) {
            if (dynamic_cast<const XDiskWriteError*>(&e) != nullptr)
                throw;
            throwWriteError(e, start, count);
        }
    }
    return true;
}

std::shared_ptr<DiskAsyncIo> DiskDrive::completedIo()
{
    std::shared_ptr<DiskAsyncIoNormal> record = DiskAsyncIoNormal::pool().acquire();
    record->representCompletedIo();
    return record;
}

std::shared_ptr<DiskAsyncIo> DiskDrive::asyncRead(std::uint64_t start, std::uint64_t count, void* buffer)
{
    Core::TraceScope scope(kTraceClass, "asyncRead");
    checkRange(start, count);
    if (getCache() != nullptr || count == 0) {
        read(start, count, buffer);
        return completedIo();
    }
    return startAsyncRead(start, count, buffer);
}

std::shared_ptr<DiskAsyncIo> DiskDrive::asyncWrite(std::uint64_t start, std::uint64_t count, const void* data)
{
    Core::TraceScope scope(kTraceClass, "asyncWrite");
    checkRange(start, count);
    if (getCache() != nullptr || count == 0 || noWrite()) {
        write(start, count, data);
        return completedIo();
    }
    lastWrittenDrive() = getUserInterfaceId();
    return startAsyncWrite(start, count, data);
}

std::shared_ptr<DiskAsyncIo> DiskDrive::startAsyncRead(std::uint64_t start, std::uint64_t count, void* buffer)
{
    read(start, count, buffer);
    return completedIo();
}

std::shared_ptr<DiskAsyncIo> DiskDrive::startAsyncWrite(std::uint64_t start, std::uint64_t count, const void* data)
{
    write(start, count, data);
    return completedIo();
}

std::shared_ptr<Utilities::AsyncIo> DiskDrive::asyncWriteDevice(std::uint64_t start, std::uint64_t count,
                                                                const void* data, bool)
{
    return asyncWrite(start, count, data);
}

void DiskDrive::reset() {}

std::ostream& DiskDrive::diagnostic(std::ostream& out)
{
    out << "Disk " << getUserInterfaceId() << ": " << getTotalSectors() << " sectors of " << getBytesPerSector()
        << " bytes, geometry " << getCylinders() << "/" << getHeads() << "/" << getSectorsPerTrack() << '\n';
    if (hasModelNumber()) {
        out << "Model: " << getModelNumber() << '\n';
    }
    if (hasSerialNumber()) {
        out << "Serial: " << getSerialNumber() << '\n';
    }
    return out;
}

void DiskDrive::completeUnsafeAsyncIos() {}

std::uint64_t DiskDrive::getPreferredBlockCount() const
{
    return 128;
}

std::uint64_t DiskDrive::getMaximumBlockCount() const
{
    return 0;
}

bool DiskDrive::lock(std::int32_t, bool)
{
    return true;
}

bool DiskDrive::unlock(std::int32_t)
{
    return true;
}

void DiskDrive::flushToMedium()
{
    flushCache(0, -1);
}

bool DiskDrive::supportsNativeDiskLayout()
{
    return false;
}

bool DiskDrive::setNativeDiskLayout(const PlainDiskLayout&)
{
    return false;
}

std::shared_ptr<AtaDevice> DiskDrive::getAtaDevice() const
{
    return {};
}

std::int64_t DiskDrive::getNativeTotalSectors() const
{
    return getTotalSectors();
}

bool DiskDrive::canSetTotalSectors() const
{
    return false;
}

bool DiskDrive::setTotalSectors(std::int64_t, bool, bool)
{
    return false;
}

bool DiskDrive::hasId(std::int32_t) const
{
    return false;
}

std::string DiskDrive::getAsciiId(std::int32_t) const
{
    return {};
}

std::int32_t DiskDrive::getNumericId(std::int32_t) const
{
    return 0;
}

} // namespace Tovra::Disk
