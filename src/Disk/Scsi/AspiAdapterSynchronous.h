// An adapter that can only run a command to its end: its asynchronous
// commands run the synchronous ones at once and come back complete.
#pragma once

#include "Disk/Scsi/AspiAdapter.h"
#include "Utilities/AsyncIo/AsyncIoComplete.h"

namespace Tovra::Disk {

class AspiAdapterSynchronous : public AspiAdapter {
public:
    AspiAdapterSynchronous();
    ~AspiAdapterSynchronous() override;

    bool isSynchronous() override { return true; }

    // The process-wide pool of finished requests of these adapters.
    static Win32::SimplePool<Utilities::AsyncIoComplete>& requestPool();

protected:
    AsyncIoPtr doResetDeviceAsync(std::uint32_t target, std::uint32_t lun, std::uint32_t timeout) override;
    AsyncIoPtr doExecuteScsiCommandAsync(std::uint32_t target, std::uint32_t lun, std::uint32_t cdbLength,
                                         const std::uint8_t* cdb, std::uint32_t timeout) override;
    AsyncIoPtr doExecuteScsiCommandAsyncRead(std::uint32_t target, std::uint32_t lun, std::uint32_t cdbLength,
                                             const std::uint8_t* cdb, std::uint32_t timeout, std::uint32_t length,
                                             void* buffer) override;
    AsyncIoPtr doExecuteScsiCommandAsyncWrite(std::uint32_t target, std::uint32_t lun, std::uint32_t cdbLength,
                                              const std::uint8_t* cdb, std::uint32_t timeout, std::uint32_t length,
                                              const void* buffer) override;

private:
    AsyncIoPtr completed(const ErrorPtr& error, std::uint64_t bytes);

    Win32::SimplePool<Utilities::AsyncIoComplete>& mRequests;
};

} // namespace Tovra::Disk
