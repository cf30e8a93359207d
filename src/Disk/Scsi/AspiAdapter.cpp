#include "Disk/Scsi/AspiAdapter.h"

#include "Core/Trace.h"

namespace Tovra::Disk {

namespace {
constexpr const char* kClassName = "AspiAdapter";
}

AspiAdapter::AspiAdapter() = default;

AspiAdapter::~AspiAdapter() = default;

AspiAdapter::ErrorPtr AspiAdapter::executeScsiCommandSync(std::uint32_t target, std::uint32_t lun,
                                                          std::uint32_t cdbLength, const std::uint8_t* cdb,
                                                          std::uint32_t timeout)
{
    Core::TraceScope scope(kClassName, "executeScsiCommandSync");
    return doExecuteScsiCommandSync(target, lun, cdbLength, cdb, timeout);
}

AspiAdapter::ErrorPtr AspiAdapter::executeScsiCommandSyncRead(std::uint32_t target, std::uint32_t lun,
                                                              std::uint32_t cdbLength, const std::uint8_t* cdb,
                                                              std::uint32_t timeout, std::uint32_t length,
                                                              void* buffer, std::uint32_t* transferred)
{
    Core::TraceScope scope(kClassName, "executeScsiCommandSyncRead");
    return doExecuteScsiCommandSyncRead(target, lun, cdbLength, cdb, timeout, length, buffer, transferred);
}

AspiAdapter::ErrorPtr AspiAdapter::executeScsiCommandSyncWrite(std::uint32_t target, std::uint32_t lun,
                                                               std::uint32_t cdbLength, const std::uint8_t* cdb,
                                                               std::uint32_t timeout, std::uint32_t length,
                                                               const void* buffer, std::uint32_t* transferred)
{
    Core::TraceScope scope(kClassName, "executeScsiCommandSyncWrite");
    return doExecuteScsiCommandSyncWrite(target, lun, cdbLength, cdb, timeout, length, buffer, transferred);
}

AspiAdapter::ErrorPtr AspiAdapter::resetDevice(std::uint32_t target, std::uint32_t lun, std::uint32_t timeout)
{
    Core::TraceScope scope(kClassName, "resetDevice");
    return doResetDevice(target, lun, timeout);
}

AspiAdapter::AsyncIoPtr AspiAdapter::wrap(AsyncIoPtr inner)
{
    std::shared_ptr<AspiAsyncIo> wrapper = mWrappers.acquire();
    wrapper->attach(inner);
    return wrapper;
}

AspiAdapter::AsyncIoPtr AspiAdapter::resetDeviceAsync(std::uint32_t target, std::uint32_t lun, std::uint32_t timeout)
{
    Core::TraceScope scope(kClassName, "resetDeviceAsync");
    return wrap(doResetDeviceAsync(target, lun, timeout));
}

AspiAdapter::AsyncIoPtr AspiAdapter::executeScsiCommandAsync(std::uint32_t target, std::uint32_t lun,
                                                             std::uint32_t cdbLength, const std::uint8_t* cdb,
                                                             std::uint32_t timeout)
{
    Core::TraceScope scope(kClassName, "executeScsiCommandAsync");
    return wrap(doExecuteScsiCommandAsync(target, lun, cdbLength, cdb, timeout));
}

AspiAdapter::AsyncIoPtr AspiAdapter::executeScsiCommandAsyncRead(std::uint32_t target, std::uint32_t lun,
                                                                 std::uint32_t cdbLength, const std::uint8_t* cdb,
                                                                 std::uint32_t timeout, std::uint32_t length,
                                                                 void* buffer)
{
    Core::TraceScope scope(kClassName, "executeScsiCommandAsyncRead");
    return wrap(doExecuteScsiCommandAsyncRead(target, lun, cdbLength, cdb, timeout, length, buffer));
}

AspiAdapter::AsyncIoPtr AspiAdapter::executeScsiCommandAsyncWrite(std::uint32_t target, std::uint32_t lun,
                                                                  std::uint32_t cdbLength, const std::uint8_t* cdb,
                                                                  std::uint32_t timeout, std::uint32_t length,
                                                                  const void* buffer)
{
    Core::TraceScope scope(kClassName, "executeScsiCommandAsyncWrite");
    return wrap(doExecuteScsiCommandAsyncWrite(target, lun, cdbLength, cdb, timeout, length, buffer));
}

} // namespace Tovra::Disk
