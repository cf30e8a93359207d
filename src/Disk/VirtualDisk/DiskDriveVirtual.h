// A virtual disk presented as a drive.
#pragma once

#include "Disk/Drive/DiskDrive.h"
#include "Disk/VirtualDisk/VirtualDisk.h"

#include <memory>
#include <optional>
#include <string>

namespace Tovra::Disk {

class DiskDriveVirtual : public DiskDrive {
public:
    // Serial number of a drive given none.
    static constexpr const char* kDefaultSerial = "VMDISK_SN#";

    // Owns the disk. Without a model text, one is made from the disk's kind
    // and path.
    DiskDriveVirtual(std::unique_ptr<VirtualDisk> disk, std::int32_t userInterfaceId,
                     std::optional<std::string> model, std::optional<std::string> serial);
    // Closes the disk and destroys it.
    ~DiskDriveVirtual() override;

    std::int64_t getTotalSectors() const override;
    std::int64_t getBytesPerSector() const override;
    std::int64_t getCylinders() const override;
    std::int64_t getHeads() const override;
    std::int64_t getSectorsPerTrack() const override;
    std::int32_t getMediaType() const override;
    bool hasModelNumber() const override;
    std::string getModelNumber() const override;
    bool hasSerialNumber() const override;
    std::string getSerialNumber() const override;
    std::int32_t getUserInterfaceId() const override;
    bool hasMediumFlag() const override;
    std::int64_t getNativeTotalSectors() const override;
    bool canSetTotalSectors() const override;
    bool setTotalSectors(std::int64_t totalSectors, bool first, bool second) override;

    std::uint64_t getPreferredBlockCount() const override;
    std::uint64_t getMaximumBlockCount() const override;

    // The disk's transfers; a non-empty error result is thrown.
    bool readDevice(std::uint64_t start, std::uint64_t count, void* buffer, bool uncached) override;
    bool writeDevice(std::uint64_t start, std::uint64_t count, const void* data, bool uncached, bool writeThrough,
                     bool verifyAfterWrite) override;
    // Reads the range into scratch memory.
    bool verifyDevice(std::uint64_t start, std::uint64_t count, bool uncached) override;

    VirtualDisk& getVirtualDisk() const noexcept { return *disk_; }

private:
    // Largest count per call of the disk.
    std::uint64_t chunk() const;

    std::unique_ptr<VirtualDisk> disk_;
    std::int32_t userInterfaceId_;
    std::string model_;
    std::string serial_;
};

} // namespace Tovra::Disk
