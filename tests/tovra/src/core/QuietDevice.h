// A target device of the kind given that holds no files and lists no
// drives: tests override what they look at.
#pragma once

#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Testing {

class QuietDevice : public deviceCommand {
public:
    explicit QuietDevice(int type = kDeviceImageFile) : type_(type) {}
    int getDeviceType() override { return type_; }
    bool DoOpen(const std::string&, int, bool) override { return false; }
    bool Close() override { return true; }
    std::int64_t Lseek(std::int64_t, int) override { return -1; }
    std::int32_t Read(void*, std::uint32_t) override { return -1; }
    std::int32_t Write(const void*, std::uint32_t) override { return -1; }
    void StartDriveEnumeration(bool) override {}
    bool GetNextDrive(DriveInfo&) override { return false; }
    bool GetDriveInfo(const std::string&, DriveInfo&) override { return false; }
    std::shared_ptr<Core::GenericError> GetLastError() override { return nullptr; }

private:
    int type_;
};

} // namespace Tovra::Testing
