// A disk held in a file or in memory.
#pragma once

#include "Disk/VirtualDisk/XVirtualDiskError.h"

#include <cstdint>
#include <string>

namespace Tovra::Disk {

class VirtualDisk {
public:
    // Values of getVirtualDiskType.
    static constexpr std::int32_t kMemory = 0;
    static constexpr std::int32_t kVmdk = 1;
    static constexpr std::int32_t kVhd = 2;
    static constexpr std::int32_t kRvm = 3;

    VirtualDisk() = default;
    VirtualDisk(const VirtualDisk&) = delete;
    VirtualDisk& operator=(const VirtualDisk&) = delete;
    virtual ~VirtualDisk();

    // open, close, readDevice and writeDevice return an empty pointer on
    // success, else the error (never thrown).
    virtual XVirtualDiskErrorRef open(const std::string& path, std::int32_t openMode,
                                      const std::string* secondText) = 0;
    virtual XVirtualDiskErrorRef close() = 0;
    virtual std::int32_t getVirtualDiskType() const = 0;
    virtual XVirtualDiskErrorRef readDevice(std::uint64_t firstSector, std::uint64_t count, void* buffer) = 0;
    virtual XVirtualDiskErrorRef writeDevice(std::uint64_t firstSector, std::uint64_t count, const void* buffer) = 0;
    virtual std::uint64_t getTotalSectors() const = 0;
    virtual std::uint64_t getPreferredBlockCount() const = 0;
    virtual std::uint64_t getBytesPerSector() const = 0;
    virtual std::uint64_t getCylinders() const = 0;
    virtual std::uint64_t getHeads() const = 0;
    virtual std::uint64_t getSectorsPerTrack() const = 0;
    // Defaults: getTotalSectors.
    virtual std::uint64_t getNativeTotalSectors() const;
    // Default: false.
    virtual bool canSetTotalSectors() const;
    // Default: false, nothing changes.
    virtual bool setTotalSectors(std::uint64_t totalSectors);
    // Default: 0 (no limit of its own).
    virtual std::uint64_t getMaximumBlockCount() const;
    // Default: the path given to open.
    virtual std::string getPath() const;
    // Short text naming the disk's kind.
    virtual std::string describe() const = 0;
    // Default: false.
    virtual bool hasMediumFlag() const;

protected:
    std::string path;
    std::int32_t virtualDiskType = kMemory;
};

} // namespace Tovra::Disk
