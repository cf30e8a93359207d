// A disk held sparsely in the program's memory: 512-byte sectors stored as
// they are written; sectors never written read as zeros.
#pragma once

#include "Disk/AsyncIo/SimplePool.h"
#include "Disk/VirtualDisk/VirtualDisk.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>

namespace Corvane {
class CorvaneMgr;
}

namespace Tovra::Disk {

class DiskAsyncIoNormal;

class DiskDriveMemory : public VirtualDisk {
public:
    static constexpr std::uint64_t kBytesPerSector = 512;

    // Open mode 2 locks the size.
    DiskDriveMemory(Corvane::CorvaneMgr& manager, std::int32_t driveNumber, std::int64_t totalSectors,
                    std::int32_t openMode, std::int64_t maximumSectors);
    ~DiskDriveMemory() override;

    // Nothing to open or close: the contents live until destruction.
    XVirtualDiskErrorRef open(const std::string& path, std::int32_t openMode, const std::string* secondText) override;
    XVirtualDiskErrorRef close() override;
    std::int32_t getVirtualDiskType() const override;
    // Sectors past the disk's size are an error result; nothing is read or
    // stored then.
    XVirtualDiskErrorRef readDevice(std::uint64_t firstSector, std::uint64_t count, void* buffer) override;
    XVirtualDiskErrorRef writeDevice(std::uint64_t firstSector, std::uint64_t count, const void* buffer) override;
    std::uint64_t getTotalSectors() const override;
    std::uint64_t getPreferredBlockCount() const override;
    std::uint64_t getBytesPerSector() const override;
    std::uint64_t getCylinders() const override;
    std::uint64_t getHeads() const override;
    std::uint64_t getSectorsPerTrack() const override;
    // The largest size setTotalSectors takes.
    std::uint64_t getNativeTotalSectors() const override;
    bool canSetTotalSectors() const override;
    // False when the size is locked or above the maximum. The geometry
    // stays; stored sectors past the new size are kept.
    bool setTotalSectors(std::uint64_t totalSectors) override;
    std::uint64_t getMaximumBlockCount() const override;
    std::string getPath() const override;
    // "[MEM]"
    std::string describe() const override;

    bool hasExternalId() const;
    std::int32_t getExternalId() const;
    std::int32_t getUserInterfaceId() const;

    // Distinct sectors written so far.
    std::size_t getStoredSectorCount() const noexcept { return sectors.size(); }

private:
    XVirtualDiskErrorRef checkRange(std::uint64_t firstSector, std::uint64_t count) const;

    std::int64_t totalSectors;
    std::int64_t maximumSectors;
    std::int64_t bytesPerSector = static_cast<std::int64_t>(kBytesPerSector);
    std::int64_t preferredBlockCount = 1;
    std::int64_t cylinders = 0;
    std::int64_t heads = 0;
    std::int64_t sectorsPerTrack = 0;
    std::int32_t driveNumber;
    std::map<std::uint64_t, std::array<std::uint8_t, kBytesPerSector>> sectors;
    SimplePool<DiskAsyncIoNormal>& asyncIoPool;
    bool sizeLocked;
};

} // namespace Tovra::Disk
