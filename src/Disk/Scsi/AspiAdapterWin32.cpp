#include "Disk/Scsi/AspiAdapterWin32.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/AtExitManager.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Scsi/ErrorAspi.h"
#include "Disk/Scsi/ErrorScsi.h"
#include "Platform/Error.h"
#include "Platform/Event.h"
#include "Utilities/AsyncIo/IdleTimeManager.h"
#include "Utilities/KeepAlive/Stopwatch.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "AspiAdapterWin32";
constexpr std::uint8_t kHaInquiry = 0, kGetDeviceType = 1, kExecScsiCommand = 2, kAbort = 3, kResetDevice = 4,
                       kGetDiskInfo = 6;
constexpr std::uint8_t kPending = 0, kCompleted = 1, kCompletedWithError = 4;
constexpr std::uint8_t kEventNotify = 0x40, kDataIn = 0x08, kDataOut = 0x10, kResidual = 0x04;

#pragma pack(push, 1)
struct SrbHead {
    std::uint8_t cmd, status, haId, flags;
    std::uint32_t reserved;
};
struct SrbHaInquiry {
    SrbHead head;
    std::uint8_t haCount, haScsiId;
    char managerId[16], identifier[16];
    std::uint8_t unique[16];
    std::uint8_t reserved[2];
};
struct SrbGdevBlock {
    SrbHead head;
    std::uint8_t target, lun, deviceType, reserved;
};
struct SrbGetDiskInfo {
    SrbHead head;
    std::uint8_t target, lun, driveFlags, int13Drive, heads, sectors, reserved[10];
};
struct SrbAbort {
    SrbHead head;
    void* toAbort;
};
#pragma pack(pop)
static_assert(sizeof(SrbHaInquiry) == 60 && sizeof(SrbGdevBlock) == 12 && sizeof(SrbGetDiskInfo) == 24 &&
              sizeof(SrbAbort) == 16);

[[noreturn]] void throwLastError(const Core::SourceLocation& where)
{
    throw Core::XRuntimeGeneric(where, std::make_shared<Core::ErrorWin32>(GetLastError()));
}

// Signalled, timed out, or a failed wait (thrown).
bool poll(HANDLE event, DWORD milliseconds)
{
    const DWORD outcome = WaitForSingleObject(event, milliseconds);
    if (outcome == WAIT_OBJECT_0)
        return true;
    if (outcome != WAIT_TIMEOUT)
        throwLastError(TOVRA_HERE);
    return false;
}

Win32::SimplePool<AsyncIoAspiWin32>*& poolSlot()
{
    static Win32::SimplePool<AsyncIoAspiWin32>* pool = nullptr;
    return pool;
}

} // namespace

// ---- requests ---------------------------------------------------------------

AsyncIoAspiWin32::AsyncIoAspiWin32()
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr)
        throwLastError(TOVRA_HERE);
    mEvent.reset(event);
}

AsyncIoAspiWin32::~AsyncIoAspiWin32() = default;

void AsyncIoAspiWin32::startIo(AspiAdapterWin32& adapter)
{
    mAdapter = &adapter;
    mRequestedLength = mSrb.bufLen;
    mRefusal = 0;
    mSrb.postProc = mEvent.get();
    ResetEvent(mEvent.get());
    mSubmitted = true;
    const std::uint32_t answer = adapter.send(&mSrb);
    if (answer != kPending && mSrb.status == kPending) {
        // Refused at submission: the layer will never signal this request.
        mRefusal = static_cast<std::uint8_t>(answer != 0 ? answer : 0xE0);
        SetEvent(mEvent.get());
    }
}

bool AsyncIoAspiWin32::isPending() const
{
    return mSubmitted && mRefusal == 0 && mSrb.status == kPending;
}

bool AsyncIoAspiWin32::isComplete()
{
    if (mRefusal != 0)
        return true;
    return poll(mEvent.get(), 0);
}

void AsyncIoAspiWin32::wait(std::uint32_t milliseconds)
{
    AspiAdapterWin32::waitForAspiEvent(mEvent.get(), milliseconds);
}

std::shared_ptr<Core::GenericError> AsyncIoAspiWin32::waitForResult(std::uint64_t* count)
{
    AspiAdapterWin32::waitForAspiEvent(mEvent.get(), 0xFFFFFFFFu);
    isComplete();
    return getResult(count);
}

std::shared_ptr<Core::GenericError> AsyncIoAspiWin32::getResult(std::uint64_t* count)
{
    if (mRefusal != 0)
        return std::make_shared<ErrorAspi>(mRefusal);
    auto error = AspiAdapterWin32::resultOf(mSrb);
    if (!error && count != nullptr)
        *count = (mSrb.flags & kResidual) ? mRequestedLength - std::min(mSrb.bufLen, mRequestedLength) : mRequestedLength;
    return error;
}

void AsyncIoAspiWin32::abort()
{
    if (mAdapter != nullptr && isPending())
        mAdapter->abortCommand(mSrb);
}

// ---- adapter ------------------------------------------------------------------

Win32::SimplePool<AsyncIoAspiWin32>& AspiAdapterWin32::requestPool()
{
    auto*& slot = poolSlot();
    if (slot == nullptr) {
        slot = new Win32::SimplePool<AsyncIoAspiWin32>;
        if (Core::AtExitManager* exitManager = Core::getAtExitManager()) {
            exitManager->registerFunction([] {
                delete poolSlot();
                poolSlot() = nullptr;
            });
        }
    }
    return *slot;
}

AspiAdapterWin32::AspiAdapterWin32(std::uint8_t adapterNumber, std::shared_ptr<void> library, SendAspi32Command send)
    : mAdapterNumber(adapterNumber), mLibrary(std::move(library)), mSend(send), mRequests(requestPool())
{
    Core::TraceScope scope(kClassName, "constructor");
    if (!mLibrary || mSend == nullptr) {
        SetLastError(mLibrary ? ERROR_PROC_NOT_FOUND : ERROR_MOD_NOT_FOUND);
        throwLastError(TOVRA_HERE);
    }
    SrbHaInquiry inquiry{};
    inquiry.head.cmd = kHaInquiry;
    inquiry.head.haId = adapterNumber;
    if (mSend(&inquiry) != kCompleted)
        throw Core::XRuntimeGeneric(TOVRA_HERE, std::make_shared<ErrorAspi>(inquiry.head.status));
    mHostAdapterScsiId = inquiry.haScsiId;
    mTargetCount = inquiry.unique[3] != 0 ? inquiry.unique[3] : 8;
    mResidualCount = (inquiry.unique[2] & 0x02) != 0;
    mManagerId.assign(inquiry.managerId, 16);
    mAdapterIdentifier.assign(inquiry.identifier, 16);
    std::uint32_t maximum = 0;
    std::memcpy(&maximum, inquiry.unique + 4, 4);
    mMaxTransferLength = std::max<std::uint32_t>(maximum, 65536);
}

AspiAdapterWin32::~AspiAdapterWin32()
{
    Core::TraceScope scope(kClassName, "destructor");
}

AspiAdapter::ErrorPtr AspiAdapterWin32::resultOf(const SrbExecScsiCmd& srb)
{
    if (srb.status == kCompleted)
        return nullptr;
    if (srb.status == kCompletedWithError)
        return std::make_shared<ErrorScsi>(srb.haStat, srb.targStat, srb.senseArea, 14, srb.cdb, srb.cdbLen);
    return std::make_shared<ErrorAspi>(srb.status);
}

bool AspiAdapterWin32::waitForAspiEvent(HANDLE event, std::uint32_t milliseconds)
{
    Utilities::Stopwatch stopwatch;
    auto* idle = dynamic_cast<Utilities::IdleTimeManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("IdleTimeManager"));
    while (!stopwatch.hasElapsed(milliseconds)) {
        if (poll(event, 0))
            return true;
        if (idle == nullptr || idle->idle())
            break;
    }
    const std::uint32_t elapsed = stopwatch.elapsed();
    if (elapsed >= milliseconds)
        return false;
    return poll(event, milliseconds == 0xFFFFFFFFu ? INFINITE : milliseconds - elapsed);
}

void AspiAdapterWin32::abortCommand(SrbExecScsiCmd& srb)
{
    SrbAbort abort{};
    abort.head.cmd = kAbort;
    abort.head.haId = mAdapterNumber;
    abort.toAbort = &srb;
    mSend(&abort);
}

AspiAdapter::ErrorPtr AspiAdapterWin32::getDeviceType(std::uint32_t target, std::uint32_t lun, std::uint8_t& type)
{
    SrbGdevBlock block{};
    block.head.cmd = kGetDeviceType;
    block.head.haId = mAdapterNumber;
    block.target = static_cast<std::uint8_t>(target);
    block.lun = static_cast<std::uint8_t>(lun);
    if (mSend(&block) != kCompleted)
        return std::make_shared<ErrorAspi>(block.head.status);
    type = block.deviceType;
    return nullptr;
}

AspiAdapter::ErrorPtr AspiAdapterWin32::getDiskInformation(std::uint32_t target, std::uint32_t lun,
                                                           AspiDiskInformation& information)
{
    SrbGetDiskInfo block{};
    block.head.cmd = kGetDiskInfo;
    block.head.haId = mAdapterNumber;
    block.target = static_cast<std::uint8_t>(target);
    block.lun = static_cast<std::uint8_t>(lun);
    if (mSend(&block) != kCompleted)
        return std::make_shared<ErrorAspi>(block.head.status);
    information = {block.driveFlags, block.int13Drive, block.heads, block.sectors};
    return nullptr;
}

void AspiAdapterWin32::build(SrbExecScsiCmd& srb, std::uint8_t command, std::uint8_t flags, std::uint32_t target,
                             std::uint32_t lun, std::uint32_t cdbLength, const std::uint8_t* cdb, std::uint32_t length,
                             void* buffer) const
{
    std::memset(&srb, 0, sizeof srb);
    srb.cmd = command;
    srb.haId = mAdapterNumber;
    srb.flags = flags;
    srb.target = static_cast<std::uint8_t>(target);
    srb.lun = static_cast<std::uint8_t>(lun);
    srb.senseLen = 14;
    srb.cdbLen = static_cast<std::uint8_t>(std::min<std::uint32_t>(cdbLength, 16));
    if (cdb != nullptr)
        std::memcpy(srb.cdb, cdb, srb.cdbLen);
    srb.bufLen = length;
    srb.bufPointer = buffer;
}

// A synchronous command in a request of the pool: an SRB the layer has not
// let go of stays in the pool, never reused, after the call returns.
AspiAdapter::ErrorPtr AspiAdapterWin32::runSync(std::uint8_t command, std::uint8_t flags, std::uint32_t target,
                                                std::uint32_t lun, std::uint32_t cdbLength, const std::uint8_t* cdb,
                                                std::uint32_t timeout, std::uint32_t length, void* buffer,
                                                std::uint32_t* transferred)
{
    Core::TraceScope scope(kClassName, "handleSyncCommand");
    if (transferred != nullptr && mResidualCount && (flags & (kDataIn | kDataOut)))
        flags |= kResidual;
    std::shared_ptr<AsyncIoAspiWin32> request = mRequests.acquire();
    build(request->srb(), command, flags, target, lun, cdbLength, cdb, length, buffer);
    request->startIo(*this);
    if (request->isPending() && !waitForAspiEvent(request->srb().postProc, timeout)) {
        abortCommand(request->srb());
        waitForAspiEvent(request->srb().postProc, std::min<std::uint32_t>(timeout, 10000));
    }
    std::uint64_t done = 0;
    ErrorPtr error = request->getResult(&done);
    if (!error && transferred != nullptr)
        *transferred = static_cast<std::uint32_t>(done);
    return error;
}

AspiAdapter::AsyncIoPtr AspiAdapterWin32::runAsync(std::uint8_t command, std::uint8_t flags, std::uint32_t target,
                                                   std::uint32_t lun, std::uint32_t cdbLength, const std::uint8_t* cdb,
                                                   std::uint32_t length, void* buffer)
{
    if (mResidualCount && (flags & (kDataIn | kDataOut)))
        flags |= kResidual;
    std::shared_ptr<AsyncIoAspiWin32> request = mRequests.acquire();
    build(request->srb(), command, flags, target, lun, cdbLength, cdb, length, buffer);
    request->startIo(*this);
    return request;
}

AspiAdapter::ErrorPtr AspiAdapterWin32::doResetDevice(std::uint32_t target, std::uint32_t lun, std::uint32_t timeout)
{
    return runSync(kResetDevice, kEventNotify, target, lun, 0, nullptr, timeout, 0, nullptr, nullptr);
}

AspiAdapter::ErrorPtr AspiAdapterWin32::doExecuteScsiCommandSync(std::uint32_t target, std::uint32_t lun,
                                                                 std::uint32_t cdbLength, const std::uint8_t* cdb,
                                                                 std::uint32_t timeout)
{
    return runSync(kExecScsiCommand, kEventNotify, target, lun, cdbLength, cdb, timeout, 0, nullptr, nullptr);
}

AspiAdapter::ErrorPtr AspiAdapterWin32::doExecuteScsiCommandSyncRead(std::uint32_t target, std::uint32_t lun,
                                                                     std::uint32_t cdbLength, const std::uint8_t* cdb,
                                                                     std::uint32_t timeout, std::uint32_t length,
                                                                     void* buffer, std::uint32_t* transferred)
{
    return runSync(kExecScsiCommand, kEventNotify | kDataIn, target, lun, cdbLength, cdb, timeout, length, buffer,
                   transferred);
}

AspiAdapter::ErrorPtr AspiAdapterWin32::doExecuteScsiCommandSyncWrite(std::uint32_t target, std::uint32_t lun,
                                                                      std::uint32_t cdbLength, const std::uint8_t* cdb,
                                                                      std::uint32_t timeout, std::uint32_t length,
                                                                      const void* buffer, std::uint32_t* transferred)
{
    return runSync(kExecScsiCommand, kEventNotify | kDataOut, target, lun, cdbLength, cdb, timeout, length,
                   const_cast<void*>(buffer), transferred);
}

AspiAdapter::AsyncIoPtr AspiAdapterWin32::doResetDeviceAsync(std::uint32_t target, std::uint32_t lun, std::uint32_t)
{
    return runAsync(kResetDevice, kEventNotify, target, lun, 0, nullptr, 0, nullptr);
}

AspiAdapter::AsyncIoPtr AspiAdapterWin32::doExecuteScsiCommandAsync(std::uint32_t target, std::uint32_t lun,
                                                                    std::uint32_t cdbLength, const std::uint8_t* cdb,
                                                                    std::uint32_t)
{
    return runAsync(kExecScsiCommand, kEventNotify, target, lun, cdbLength, cdb, 0, nullptr);
}

AspiAdapter::AsyncIoPtr AspiAdapterWin32::doExecuteScsiCommandAsyncRead(std::uint32_t target, std::uint32_t lun,
                                                                        std::uint32_t cdbLength,
                                                                        const std::uint8_t* cdb, std::uint32_t,
                                                                        std::uint32_t length, void* buffer)
{
    return runAsync(kExecScsiCommand, kEventNotify | kDataIn, target, lun, cdbLength, cdb, length, buffer);
}

AspiAdapter::AsyncIoPtr AspiAdapterWin32::doExecuteScsiCommandAsyncWrite(std::uint32_t target, std::uint32_t lun,
                                                                         std::uint32_t cdbLength,
                                                                         const std::uint8_t* cdb, std::uint32_t,
                                                                         std::uint32_t length, const void* buffer)
{
    return runAsync(kExecScsiCommand, kEventNotify | kDataOut, target, lun, cdbLength, cdb, length,
                    const_cast<void*>(buffer));
}

} // namespace Tovra::Disk
