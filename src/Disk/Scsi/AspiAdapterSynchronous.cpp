#include "Disk/Scsi/AspiAdapterSynchronous.h"

#include "Corvane/AtExitManager.h"
#include "Core/Trace.h"

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "AspiAdapterSynchronous";

Win32::SimplePool<Utilities::AsyncIoComplete>*& poolSlot()
{
    static Win32::SimplePool<Utilities::AsyncIoComplete>* pool = nullptr;
    return pool;
}

} // namespace

Win32::SimplePool<Utilities::AsyncIoComplete>& AspiAdapterSynchronous::requestPool()
{
    auto*& slot = poolSlot();
    if (slot == nullptr) {
        slot = new Win32::SimplePool<Utilities::AsyncIoComplete>;
        if (Core::AtExitManager* exitManager = Core::getAtExitManager()) {
            exitManager->registerFunction([] {
                delete poolSlot();
                poolSlot() = nullptr;
            });
        }
    }
    return *slot;
}

AspiAdapterSynchronous::AspiAdapterSynchronous() : mRequests(requestPool())
{
}

AspiAdapterSynchronous::~AspiAdapterSynchronous() = default;

AspiAdapter::AsyncIoPtr AspiAdapterSynchronous::completed(const ErrorPtr& error, std::uint64_t bytes)
{
    std::shared_ptr<Utilities::AsyncIoComplete> request = mRequests.acquire();
    request->setResult(error, bytes);
    return request;
}

AspiAdapter::AsyncIoPtr AspiAdapterSynchronous::doResetDeviceAsync(std::uint32_t target, std::uint32_t lun,
                                                                   std::uint32_t timeout)
{
    Core::TraceScope scope(kClassName, "doResetDeviceAsync");
    return completed(doResetDevice(target, lun, timeout), 0);
}

AspiAdapter::AsyncIoPtr AspiAdapterSynchronous::doExecuteScsiCommandAsync(std::uint32_t target, std::uint32_t lun,
                                                                          std::uint32_t cdbLength,
                                                                          const std::uint8_t* cdb,
                                                                          std::uint32_t timeout)
{
    Core::TraceScope scope(kClassName, "doExecuteScsiCommandAsync");
    return completed(doExecuteScsiCommandSync(target, lun, cdbLength, cdb, timeout), 0);
}

AspiAdapter::AsyncIoPtr AspiAdapterSynchronous::doExecuteScsiCommandAsyncRead(std::uint32_t target, std::uint32_t lun,
                                                                              std::uint32_t cdbLength,
                                                                              const std::uint8_t* cdb,
                                                                              std::uint32_t timeout,
                                                                              std::uint32_t length, void* buffer)
{
    Core::TraceScope scope(kClassName, "doExecuteScsiCommandAsyncRead");
    std::uint32_t transferred = 0;
    ErrorPtr error = doExecuteScsiCommandSyncRead(target, lun, cdbLength, cdb, timeout, length, buffer, &transferred);
    return completed(error, error ? 0 : transferred);
}

AspiAdapter::AsyncIoPtr AspiAdapterSynchronous::doExecuteScsiCommandAsyncWrite(std::uint32_t target, std::uint32_t lun,
                                                                               std::uint32_t cdbLength,
                                                                               const std::uint8_t* cdb,
                                                                               std::uint32_t timeout,
                                                                               std::uint32_t length, const void* buffer)
{
    Core::TraceScope scope(kClassName, "doExecuteScsiCommandAsyncWrite");
    std::uint32_t transferred = 0;
    ErrorPtr error = doExecuteScsiCommandSyncWrite(target, lun, cdbLength, cdb, timeout, length, buffer, &transferred);
    return completed(error, error ? 0 : transferred);
}

} // namespace Tovra::Disk
