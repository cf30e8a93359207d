// The target device of an image on CD/DVD discs ("@CD-R<n>"). It drives the
// optical library; a machine without an optical drive has no drive to open.
#pragma once

#include "tovra/src/core/TargetDevice/DeviceCommand.h"
#include "tovra/src/core/TargetDevice/Neighbours/OpticalLibrary.h"

#include <iosfwd>
#include <memory>
#include <vector>

namespace Tovra {

class cdDeviceCommand : public deviceCommand {
public:
    cdDeviceCommand(ClonePoint* source, ClonePoint* destination);

    int getDeviceType() override { return kDeviceCdDvd; }
    // No drive for the name: usage error TXT_CD_R_INVALID_DRIVE.
    bool DoOpen(const std::string& name, int mode, bool createDirectories) override;
    bool Close() override;
    std::int64_t Lseek(std::int64_t offset, int origin) override;
    std::int32_t Read(void* buffer, std::uint32_t length) override;
    std::int32_t Write(const void* buffer, std::uint32_t length) override;
    // Every drive, or the writers only.
    void StartDriveEnumeration(bool writersOnly) override;
    bool GetNextDrive(DriveInfo& info) override;
    bool GetDriveInfo(const std::string& name, DriveInfo& info) override;
    std::shared_ptr<Core::GenericError> GetLastError() override { return {}; }
    bool forcesSpanning() override { return true; }

    const std::shared_ptr<I_CdDrive>& drive() const { return drive_; }
    // "Tovra::DefaultCDDriveNo" as the last open read it: the drive a
    // continuation of an image takes when its name gives none.
    int defaultDriveNumber() const noexcept { return defaultDriveNumber_; }

private:
    // Raises internal error 10501 without a drive.
    I_CdDrive& cdDriveOrNull();

    ClonePoint* source_;
    ClonePoint* destination_;
    std::shared_ptr<I_CdDrive> drive_;
    int driveNumber_ = -1;    // 1-based; -1 before an open
    int defaultDriveNumber_ = 0;
    std::vector<DriveInfo> drives_;
    std::size_t cursor_ = 0;
};

// Set while a call into the optical library runs.
bool& cdBusy();
// The library version and the drive's texts, only while the library is busy.
void dumpCdDiagnostics(std::ostream& report, ClonePoint* source, ClonePoint* destination);

} // namespace Tovra
