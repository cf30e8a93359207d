// The program's answer to a drive's failed transfer: a bad block on read
// is shown and may be skipped, a failed write becomes the engine's error.
#pragma once

#include "Disk/Cache/Device.h"
#include "Disk/Errors/XDiskError.h"
#include "tovra/src/core/base/GError.h"

#include <cstdint>
#include <string>

namespace Tovra {

class TovraErrorCallback {
public:
    static constexpr std::int32_t kRead = 0;
    static constexpr std::int32_t kWrite = 1;
    static constexpr std::int32_t kVerify = 2;

    // True: go on (a read with the failing sectors zero-filled). Raises
    // ERROR_BAD_BLOCKS_ENCOUNTERED_ON_READ (type 4) when the user stops at
    // a bad block and ERROR_WRITE_SECTOR_FAILURE_EX (type 2) for a failed
    // write while write failures are reported.
    bool handleError(std::int32_t kind, const std::string& errorText, const std::string& deviceName,
                     std::uint64_t start, std::uint64_t count);
    bool handleReadError(const std::string& errorText, const std::string& deviceName, std::uint64_t start,
                         std::uint64_t count);
    bool handleWriteError(const std::string& errorText, const std::string& deviceName, std::uint64_t start,
                          std::uint64_t count);

    bool ignoreBadBlocks = false;
    bool reportWriteFailures = false;
};

TovraErrorCallback& getDiskErrorCallback();

// A drive's error callback: the process-wide one with the drive's name.
class DiskErrorCallbackBinding : public Disk::DeviceErrorCallback {
public:
    explicit DiskErrorCallbackBinding(std::string deviceName) : deviceName_(std::move(deviceName)) {}
    bool deviceError(std::int32_t kind, const Disk::XDiskError& error, std::uint64_t start,
                     std::uint64_t count) override;
    std::string deviceName() const override { return deviceName_; }

private:
    std::string deviceName_;
};

// The text of a disk error's payload.
std::string diskErrorText(const Disk::XDiskError& error);

// ERROR_WRITE_SECTOR_FAILURE_EX (type 2) of a write that failed where no
// write asked for its failure to be reported (a cached block written back,
// a filesystem's own write): the device, the sectors and the device's text.
GError writeFailureError(const Disk::XDiskWriteError& error);
// A read of a drive that failed where no callback took it, with the drive
// and its sectors: the bad-blocks error as the callback raises it.
GError readFailureError(const Disk::XDiskError& error);

} // namespace Tovra
