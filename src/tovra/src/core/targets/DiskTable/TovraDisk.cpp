#include "tovra/src/core/targets/DiskTable/TovraDisk.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/AsyncIo/DiskAsyncIo.h"
#include "Disk/Errors/XDiskError.h"
#include "Hal/AsyncDiskIo/CloneEngineServices.h"
#include "Hal/ConvMemory/ConvMemoryAllocation.h"
#include "Hal/ConvMemory/ConvMemoryPool.h"
#include "Utilities/ConfigurationServer.h"
#include "tovra/src/core/run/ErrorCallback/TovraErrorCallback.h"

#include <cstring>
#include <sstream>

namespace Tovra {

namespace {

constexpr const char* kTraceClass = "TovraDisk";

bool setting(const char* key, bool defaultValue)
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    return store.getBool(key, defaultValue);
}

std::string deviceName(Disk::DiskDrive& drive)
{
    if (auto* binding = dynamic_cast<DiskErrorCallbackBinding*>(drive.getErrorCallback()))
        return binding->deviceName();
    return "Disk " + std::to_string(drive.getUserInterfaceId() + 1);
}

} // namespace

std::shared_ptr<Core::GenericError>& lastDiskError()
{
    static std::shared_ptr<Core::GenericError> error;
    return error;
}

TovraDisk::TovraDisk(Disk::DiskDriveRef drive) : mpDrive(std::move(drive))
{
    Core::TraceScope scope(kTraceClass, "TovraDisk");
    mAsyncIoAllowed = mpDrive->supportsAsyncIo() && !setting("DiskDrive::disableAsyncIo", false);
    getDriveGeometry(true);
}

TovraDisk::~TovraDisk()
{
    try {
        completePendingWrite();
    } catch (...) {
        // A destructor reports nothing; the error stays in lastDiskError.
    }
    for (auto& unfinished : mUnfinished) {
        unfinished.first->wait(kPendingWriteTimeoutMs);
        if (!unfinished.first->isComplete()) {
            // The device may still read the buffer: it is never given back.
            new auto(std::move(unfinished));
        }
    }
}

bool TovraDisk::getDriveGeometry(bool force)
{
    Core::TraceScope scope(kTraceClass, "getDriveGeometry");
    if (!force && mGeometryKnown)
        return mGeometry.isValid();
    mGeometry = DriveGeometryRecord::compute(*mpDrive);
    mGeometryKnown = true;
    return mGeometry.isValid();
}

bool TovraDisk::isAsyncIoSafe() const
{
    // The drives here finish their own unsafe transfers before others.
    return true;
}

bool TovraDisk::takePendingResult()
{
    std::shared_ptr<Disk::DiskAsyncIo> io = std::move(mPendingWrite);
    std::shared_ptr<Hal::ConvMemoryAllocation> buffer = std::move(mPendingBuffer);
    bool done = true;
    std::shared_ptr<Core::GenericError> failure;
    try {
        io->complete(kPendingWriteTimeoutMs);
    } catch (const Disk::XDiskError& e) {
        done = false;
        failure = e.getError() ? e.getError() : std::make_shared<Core::ErrorString>("asynchronous write failed");
    }
    if (!io->isComplete()) {
        // Not confirmed finished: the buffer stays with the transfer.
        io->abort();
        mUnfinished.emplace_back(std::move(io), std::move(buffer));
        if (done)
            failure = std::make_shared<Core::ErrorString>("asynchronous write did not finish");
        done = false;
    } else {
        io.reset();
        buffer.reset();
    }
    if (!done) {
        lastDiskError() = failure;
        std::ostringstream text;
        Core::writeGenericError(text, failure);
        std::string errorText = text.str();
        while (!errorText.empty() && errorText.back() == '\n')
            errorText.pop_back();
        getDiskErrorCallback().handleWriteError(errorText, deviceName(*mpDrive), mPendingStart, mPendingCount);
    }
    return done;
}

bool TovraDisk::completePendingWrite()
{
    if (!mPendingWrite)
        return true;
    return takePendingResult();
}

bool TovraDisk::read(std::uint64_t start, std::uint64_t count, void* buffer, bool uncached)
{
    Core::TraceScope scope(kTraceClass, "read");
    lastDiskError().reset();
    if (!completePendingWrite())
        return false;
    try {
        mpDrive->read(start, count, buffer, uncached);
    } catch (const Disk::XDiskError& e) {
        lastDiskError() = e.getError();
        return false;
    }
    return true;
}

bool TovraDisk::write(std::uint64_t start, std::uint64_t count, const void* data, bool uncached)
{
    Core::TraceScope scope(kTraceClass, "write");
    lastDiskError().reset();
    const bool verify = setting("DiskConfigurationServer::verifyDiskWrites", false);
    try {
        if (!completePendingWrite())
            return false;
        if (Hal::AsyncDiskIoEnabler::activeCount() == 0 || !mAsyncIoAllowed || verify) {
            mpDrive->write(start, count, data, uncached, false, verify);
            return true;
        }
        const std::uint64_t bytes = count * static_cast<std::uint64_t>(mpDrive->getBytesPerSector());
        std::shared_ptr<Hal::ConvMemoryAllocation> buffer = Hal::allocateConvMemory(bytes, TOVRA_HERE);
        std::memcpy(buffer->getBuffer(), data, static_cast<std::size_t>(bytes));
        mPendingWrite = mpDrive->asyncWrite(start, count, buffer->getBuffer());
        mPendingBuffer = std::move(buffer);
        mPendingStart = start;
        mPendingCount = count;
    } catch (const Disk::XDiskError& e) {
        lastDiskError() = e.getError();
        return false;
    }
    return true;
}

} // namespace Tovra
