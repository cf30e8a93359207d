#include "Disk/Drive/DiskAsyncIoNormal.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/AtExitManager.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Drive/DiskDrive.h"
#include "Disk/Errors/XDiskError.h"

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "DiskAsyncIoNormal";
constexpr std::uint32_t kAbortWaitMs = 1000;

SimplePool<DiskAsyncIoNormal>* thePool = nullptr;

void destroyPool()
{
    delete thePool;
    thePool = nullptr;
}

} // namespace

DiskAsyncIo::~DiskAsyncIo() = default;

DiskAsyncIoNormal::~DiskAsyncIoNormal() = default;

SimplePool<DiskAsyncIoNormal>& DiskAsyncIoNormal::pool()
{
    if (thePool == nullptr) {
        Core::TraceScope scope("SimplePool", "constructor");
        thePool = new SimplePool<DiskAsyncIoNormal>();
        auto* exits = dynamic_cast<Core::AtExitManager*>(
            Corvane::CorvaneMgr::getStaticHandle().getObjectByName("AtExitManager"));
        if (exits != nullptr) {
            exits->registerFunction(&destroyPool);
        }
    }
    return *thePool;
}

void DiskAsyncIoNormal::hold(std::shared_ptr<Utilities::AsyncIo> asyncIo, DiskDrive* drive,
                             std::uint64_t expectedBytes, std::uint64_t start, std::uint64_t count, void* buffer,
                             bool isRead)
{
    asyncIo_ = std::move(asyncIo);
    drive_ = drive;
    expectedBytes_ = expectedBytes;
    start_ = start;
    count_ = count;
    buffer_ = buffer;
    isRead_ = isRead;
}

void DiskAsyncIoNormal::handleRead(std::shared_ptr<Utilities::AsyncIo> asyncIo, DiskDrive* drive,
                                   std::uint64_t expectedBytes, std::uint64_t start, std::uint64_t count,
                                   void* buffer)
{
    Core::TraceScope scope(kClassName, "handleRead");
    hold(std::move(asyncIo), drive, expectedBytes, start, count, buffer, true);
}

void DiskAsyncIoNormal::handleWrite(std::shared_ptr<Utilities::AsyncIo> asyncIo, DiskDrive* drive,
                                    std::uint64_t expectedBytes, std::uint64_t start, std::uint64_t count,
                                    const void* buffer)
{
    Core::TraceScope scope(kClassName, "handleWrite");
    hold(std::move(asyncIo), drive, expectedBytes, start, count, const_cast<void*>(buffer), false);
}

void DiskAsyncIoNormal::representCompletedIo()
{
    Core::TraceScope scope(kClassName, "representCompletedIo");
    asyncIo_.reset();
}

bool DiskAsyncIoNormal::isComplete()
{
    return !asyncIo_ || asyncIo_->isComplete();
}

void DiskAsyncIoNormal::complete(std::uint32_t timeoutMs)
{
    Core::TraceScope scope(kClassName, "complete");
    if (!asyncIo_) {
        return;
    }
    asyncIo_->wait(timeoutMs);
    if (!asyncIo_->isComplete()) {
        asyncIo_->abort();
        asyncIo_->wait(kAbortWaitMs);
    }
    std::shared_ptr<Core::GenericError> error;
    std::uint64_t bytes = 0;
    const bool finished = asyncIo_->isComplete();
    if (finished) {
        error = asyncIo_->getResult(&bytes);
        if (!error && bytes == expectedBytes_) {
            asyncIo_.reset();
            return;
        }
    }
    asyncIo_.reset();
    if (drive_ == nullptr) {
        // Nobody can repeat it: the failure is the caller's.
        if (!error) {
            error = std::make_shared<Core::ErrorString>(
                finished ? "Asynchronous transfer moved " + std::to_string(bytes) + " of " +
                               std::to_string(expectedBytes_) + " bytes"
                         : std::string("Asynchronous transfer did not complete"));
        }
        throw XDiskError(TOVRA_HERE, error);
    }
    drive_->reset();
    if (isRead_) {
        drive_->read(start_, count_, buffer_, false, 0);
    } else {
        drive_->write(start_, count_, buffer_, false, false, false, 0);
    }
}

void DiskAsyncIoNormal::wait(std::uint32_t milliseconds)
{
    complete(milliseconds);
}

std::shared_ptr<Core::GenericError> DiskAsyncIoNormal::waitForResult(std::uint64_t* count)
{
    complete(0xFFFFFFFFu);
    return getResult(count);
}

std::shared_ptr<Core::GenericError> DiskAsyncIoNormal::getResult(std::uint64_t* count)
{
    if (asyncIo_) {
        return asyncIo_->getResult(count);
    }
    if (count != nullptr) {
        *count = expectedBytes_;
    }
    return {};
}

void DiskAsyncIoNormal::abort()
{
    if (asyncIo_) {
        asyncIo_->abort();
    }
}

} // namespace Tovra::Disk
