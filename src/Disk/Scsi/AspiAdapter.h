// One SCSI host adapter: a bus of devices addressed by target id and LUN on
// which command blocks the caller built are executed, with or without data,
// synchronously or as an AsyncIo.
#pragma once

#include "Utilities/AsyncIo/AsyncIoLogging.h"
#include "Win32/SimplePool.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Core {
class GenericError;
}

namespace Tovra::Disk {

struct AspiDiskInformation {
    // 0 not reachable through int 13h, 1 with DOS access, 2 without.
    std::uint8_t driveFlags = 0;
    std::uint8_t int13Drive = 0;
    std::uint32_t heads = 0;
    std::uint32_t sectorsPerTrack = 0;
};

// The wrapper the adapters hand asynchronous commands out in.
class AspiAsyncIo : public Utilities::AsyncIoLogging {
public:
    AspiAsyncIo() : AsyncIoLogging("AspiAdapter") {}
};

// Results are error payloads, empty on success: a SCSI or ASPI failure is
// never thrown. Time-outs are in milliseconds.
class AspiAdapter {
public:
    using ErrorPtr = std::shared_ptr<Core::GenericError>;
    using AsyncIoPtr = std::shared_ptr<Utilities::AsyncIo>;

    AspiAdapter();
    AspiAdapter(const AspiAdapter&) = delete;
    AspiAdapter& operator=(const AspiAdapter&) = delete;
    virtual ~AspiAdapter();

    virtual std::string getManagerId() = 0;
    virtual std::string getAdapterIdentifier() = 0;
    virtual std::size_t getTargetCount() = 0;
    virtual std::size_t getHostAdapterScsiId() = 0;
    virtual bool supportsResidualCount() = 0;
    virtual bool isSynchronous() = 0;
    // Bytes.
    virtual std::uint32_t getMaxTransferLength() = 0;
    virtual ErrorPtr getDeviceType(std::uint32_t target, std::uint32_t lun, std::uint8_t& type) = 0;
    virtual ErrorPtr getDiskInformation(std::uint32_t target, std::uint32_t lun, AspiDiskInformation& information) = 0;

    ErrorPtr executeScsiCommandSync(std::uint32_t target, std::uint32_t lun, std::uint32_t cdbLength,
                                    const std::uint8_t* cdb, std::uint32_t timeout);
    // transferred, when given, is written on success only.
    ErrorPtr executeScsiCommandSyncRead(std::uint32_t target, std::uint32_t lun, std::uint32_t cdbLength,
                                        const std::uint8_t* cdb, std::uint32_t timeout, std::uint32_t length,
                                        void* buffer, std::uint32_t* transferred = nullptr);
    ErrorPtr executeScsiCommandSyncWrite(std::uint32_t target, std::uint32_t lun, std::uint32_t cdbLength,
                                         const std::uint8_t* cdb, std::uint32_t timeout, std::uint32_t length,
                                         const void* buffer, std::uint32_t* transferred = nullptr);
    ErrorPtr resetDevice(std::uint32_t target, std::uint32_t lun, std::uint32_t timeout);
    // Each in a wrapper from the adapter's pool; the buffer of a read or
    // write stays valid until the command has completed.
    AsyncIoPtr resetDeviceAsync(std::uint32_t target, std::uint32_t lun, std::uint32_t timeout);
    AsyncIoPtr executeScsiCommandAsync(std::uint32_t target, std::uint32_t lun, std::uint32_t cdbLength,
                                       const std::uint8_t* cdb, std::uint32_t timeout);
    AsyncIoPtr executeScsiCommandAsyncRead(std::uint32_t target, std::uint32_t lun, std::uint32_t cdbLength,
                                           const std::uint8_t* cdb, std::uint32_t timeout, std::uint32_t length,
                                           void* buffer);
    AsyncIoPtr executeScsiCommandAsyncWrite(std::uint32_t target, std::uint32_t lun, std::uint32_t cdbLength,
                                            const std::uint8_t* cdb, std::uint32_t timeout, std::uint32_t length,
                                            const void* buffer);

    std::size_t getWrapperCount() const noexcept { return mWrappers.size(); }

protected:
    virtual ErrorPtr doResetDevice(std::uint32_t target, std::uint32_t lun, std::uint32_t timeout) = 0;
    virtual ErrorPtr doExecuteScsiCommandSync(std::uint32_t target, std::uint32_t lun, std::uint32_t cdbLength,
                                              const std::uint8_t* cdb, std::uint32_t timeout) = 0;
    virtual ErrorPtr doExecuteScsiCommandSyncRead(std::uint32_t target, std::uint32_t lun, std::uint32_t cdbLength,
                                                  const std::uint8_t* cdb, std::uint32_t timeout,
                                                  std::uint32_t length, void* buffer,
                                                  std::uint32_t* transferred) = 0;
    virtual ErrorPtr doExecuteScsiCommandSyncWrite(std::uint32_t target, std::uint32_t lun, std::uint32_t cdbLength,
                                                   const std::uint8_t* cdb, std::uint32_t timeout,
                                                   std::uint32_t length, const void* buffer,
                                                   std::uint32_t* transferred) = 0;
    virtual AsyncIoPtr doResetDeviceAsync(std::uint32_t target, std::uint32_t lun, std::uint32_t timeout) = 0;
    virtual AsyncIoPtr doExecuteScsiCommandAsync(std::uint32_t target, std::uint32_t lun, std::uint32_t cdbLength,
                                                 const std::uint8_t* cdb, std::uint32_t timeout) = 0;
    virtual AsyncIoPtr doExecuteScsiCommandAsyncRead(std::uint32_t target, std::uint32_t lun,
                                                     std::uint32_t cdbLength, const std::uint8_t* cdb,
                                                     std::uint32_t timeout, std::uint32_t length, void* buffer) = 0;
    virtual AsyncIoPtr doExecuteScsiCommandAsyncWrite(std::uint32_t target, std::uint32_t lun,
                                                      std::uint32_t cdbLength, const std::uint8_t* cdb,
                                                      std::uint32_t timeout, std::uint32_t length,
                                                      const void* buffer) = 0;

private:
    AsyncIoPtr wrap(AsyncIoPtr inner);

    Win32::SimplePool<AspiAsyncIo> mWrappers;
};

using AspiAdapterRef = std::shared_ptr<AspiAdapter>;

} // namespace Tovra::Disk
