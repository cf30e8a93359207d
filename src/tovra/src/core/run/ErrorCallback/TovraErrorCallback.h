// The program's answer to a drive's failed transfer: a bad block on read
// is shown and may be skipped, a failed write becomes the engine's error.
#pragma once

#include "Disk/Cache/Device.h"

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
    const std::string& deviceName() const noexcept { return deviceName_; }

private:
    std::string deviceName_;
};

// The text of a disk error's payload.
std::string diskErrorText(const Disk::XDiskError& error);

} // namespace Tovra
