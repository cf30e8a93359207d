// The target device of an image on a SCSI tape drive named "@MT%d": a thin
// adapter over the tape driver that also lists the tape drives.
#pragma once

#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"

namespace Tovra {

class tapeDeviceCommand : public deviceCommand {
public:
    int getDeviceType() override { return kDeviceTape; }
    // Opens tape n of "@MTn". Opening to create makes the test write (the
    // image writer opens to create only once the user has confirmed) and
    // rewinds, so the image overwrites the test block.
    bool DoOpen(const std::string& name, int mode, bool createDirectories) override;
    // Flush, release, eject or rewind; reports the share of recovered errors.
    bool Close() override;
    std::int64_t Lseek(std::int64_t offset, int origin) override;
    std::int32_t Read(void* buffer, std::uint32_t length) override;
    std::int32_t Write(const void* buffer, std::uint32_t length) override;
    void StartDriveEnumeration(bool writableOnly) override;
    bool GetNextDrive(DriveInfo& info) override;
    // Only the exact upper-case "@MT" followed by a valid index.
    bool GetDriveInfo(const std::string& name, DriveInfo& info) override;
    std::shared_ptr<Core::GenericError> GetLastError() override;

private:
    int cursor_ = 0;
};

// The tape the current operation uses (shared by all tape devices).
int& currentTapeIndex();

} // namespace Tovra
