// A physical drive the enumeration stand-in found (stand-in: the drive
// access back-ends are not here yet, so the drive cannot be reached: it has
// no sectors and every transfer fails).
#pragma once

#include "Disk/Drive/DiskDrive.h"

#include <string>

namespace Tovra::Disk {

class UnreachableDiskDrive : public DiskDrive {
public:
    UnreachableDiskDrive(std::uint32_t number, std::u16string path);
    ~UnreachableDiskDrive() override;

    // The device name the drive was found by, e.g. "\\.\PhysicalDrive0".
    const std::u16string& getPath() const noexcept { return mPath; }

    std::int64_t getTotalSectors() const override { return 0; }
    std::int64_t getBytesPerSector() const override { return 512; }
    std::int64_t getCylinders() const override { return 0; }
    std::int64_t getHeads() const override { return 255; }
    std::int64_t getSectorsPerTrack() const override { return 63; }
    std::int32_t getMediaType() const override { return kFixedDisk; }
    bool hasExternalId() const override { return true; }
    std::int32_t getExternalId() const override { return static_cast<std::int32_t>(mNumber); }
    std::int32_t getUserInterfaceId() const override { return static_cast<std::int32_t>(mNumber); }
    // XDiskError: the drive cannot be reached.
    bool readDevice(std::uint64_t start, std::uint64_t count, void* buffer, bool uncached) override;
    bool writeDevice(std::uint64_t start, std::uint64_t count, const void* data, bool uncached, bool writeThrough,
                     bool verifyAfterWrite) override;
    bool verifyDevice(std::uint64_t start, std::uint64_t count, bool uncached) override;

private:
    std::uint32_t mNumber;
    std::u16string mPath;
};

} // namespace Tovra::Disk
