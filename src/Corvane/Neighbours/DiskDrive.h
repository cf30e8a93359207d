// A disk drive of the disk layer and its descriptor (stand-in: its own
// component is not here yet).
#pragma once

#include <cstdint>
#include <string>

namespace Tovra::Disk {

class DiskDriveDescriptor {
public:
    explicit DiskDriveDescriptor(std::uint32_t userInterfaceId = 0) : mUserInterfaceId(userInterfaceId) {}

    // The drive's number as the user sees it.
    std::uint32_t getUserInterfaceId() const noexcept { return mUserInterfaceId; }

private:
    std::uint32_t mUserInterfaceId;
};

class DiskDrive {
public:
    DiskDrive() = default;
    DiskDrive(std::uint32_t userInterfaceId, std::u16string path)
        : mDescriptor(userInterfaceId), mPath(std::move(path))
    {
    }
    virtual ~DiskDrive() = default;

    const DiskDriveDescriptor& getDescriptor() const noexcept { return mDescriptor; }
    // The device name the drive was opened by, e.g. "\\.\PhysicalDrive0".
    const std::u16string& getPath() const noexcept { return mPath; }

private:
    DiskDriveDescriptor mDescriptor;
    std::u16string mPath;
};

} // namespace Tovra::Disk
