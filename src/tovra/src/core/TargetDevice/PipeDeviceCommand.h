// The target device for the names "@PIPE<n>": data through a stream of its
// own, no drives, no seeking.
#pragma once

#include "tovra/src/core/TargetDevice/DeviceCommand.h"

#include <fstream>

namespace Tovra {

// "@PIPE" (exact case) followed by a decimal number other than 0.
bool parsePipeName(const std::string& name, unsigned long* number = nullptr);

class PipeDeviceCommand : public deviceCommand {
public:
    PipeDeviceCommand();
    ~PipeDeviceCommand() override;

    int getDeviceType() override;
    // Validates the name; attaches nothing, so transfers report -1.
    bool DoOpen(const std::string& name, int mode, bool createDirectories) override;
    bool Close() override;
    std::int64_t Lseek(std::int64_t offset, int origin) override;
    std::int32_t Read(void* buffer, std::uint32_t length) override;
    std::int32_t Write(const void* buffer, std::uint32_t length) override;
    void StartDriveEnumeration(bool writableOnly) override;
    bool GetNextDrive(DriveInfo& info) override;
    bool GetDriveInfo(const std::string& name, DriveInfo& info) override;
    std::shared_ptr<Core::GenericError> GetLastError() override;
    bool forcesSpanning() override;

private:
    std::fstream stream_;
};

} // namespace Tovra
