// The target device for the names "@PIPE<n>": the image flows through the
// named pipe "\\.\pipe\TovraPipe<n>", which the program at the other end
// has made. No drives, no seeking.
#pragma once

#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"

#include <cstdint>
#include <string>

namespace Tovra {

// "\\.\pipe\TovraPipe<n>" for pipe n.
std::string pipePathFor(std::uint32_t number);

class PipeDeviceCommand : public deviceCommand {
public:
    PipeDeviceCommand();
    ~PipeDeviceCommand() override;

    int getDeviceType() override;
    // Connects to the pipe of the name's number: reading for mode 1 (from
    // its first byte), writing otherwise. False for a name that is no pipe
    // name, or a pipe nobody made or nobody serves.
    bool DoOpen(const std::string& name, int mode, bool createDirectories) override;
    bool Close() override;
    std::int64_t Lseek(std::int64_t offset, int origin) override;
    // The length, fewer bytes when the writer ended the pipe, -1 on failure,
    // with no pipe connected, or for bytes read before that are no longer kept.
    std::int32_t Read(void* buffer, std::uint32_t length) override;
    std::int32_t Write(const void* buffer, std::uint32_t length) override;
    void StartDriveEnumeration(bool writableOnly) override;
    bool GetNextDrive(DriveInfo& info) override;
    bool GetDriveInfo(const std::string& name, DriveInfo& info) override;
    std::shared_ptr<Core::GenericError> GetLastError() override;
    bool forcesSpanning() override;

private:
    void* writing_ = nullptr;
    bool reading_ = false;
    std::uint32_t number_ = 0;
    std::uint64_t position_ = 0;
};

} // namespace Tovra
