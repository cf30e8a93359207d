// A sparse disk image as a drive and whole-disk device, with the live
// service manager and settings store the disk layer reads (made once).
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDeviceDisk.h"
#include "Disk/VirtualDisk/DiskDriveVirtual.h"
#include "Disk/VirtualDisk/VirtualDisk.h"
#include "Support/FuzzServices.h"
#include "Support/SparseDiskImage.h"

#include <cstring>
#include <memory>

namespace TovraFuzz {

class SparseVirtualDisk : public Tovra::Disk::VirtualDisk {
public:
    explicit SparseVirtualDisk(const SparseDiskImage& image) : mImage(image) { path = "fuzz"; }

    Tovra::Disk::XVirtualDiskErrorRef open(const std::string&, std::int32_t, const std::string*) override { return {}; }
    Tovra::Disk::XVirtualDiskErrorRef close() override { return {}; }
    std::int32_t getVirtualDiskType() const override { return kMemory; }
    Tovra::Disk::XVirtualDiskErrorRef readDevice(std::uint64_t first, std::uint64_t count, void* buffer) override
    {
        mImage.read(first, count, static_cast<std::uint8_t*>(buffer));
        return {};
    }
    // Writes go nowhere: a reader never writes.
    Tovra::Disk::XVirtualDiskErrorRef writeDevice(std::uint64_t, std::uint64_t, const void*) override { return {}; }
    std::uint64_t getTotalSectors() const override { return mImage.getBlockCount(); }
    std::uint64_t getPreferredBlockCount() const override { return 128; }
    std::uint64_t getBytesPerSector() const override { return mImage.getBlockSize(); }
    std::uint64_t getCylinders() const override { return mImage.getBlockCount() / (255 * 63) + 1; }
    std::uint64_t getHeads() const override { return 255; }
    std::uint64_t getSectorsPerTrack() const override { return 63; }
    std::uint64_t getMaximumBlockCount() const override { return 128; }
    std::string describe() const override { return "Fuzz image"; }

private:
    const SparseDiskImage& mImage;
};

inline Tovra::Disk::BlockDeviceRef openSparseDisk(const SparseDiskImage& image)
{
    Tovra::Fuzz::services();
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    auto drive = std::make_shared<Tovra::Disk::DiskDriveVirtual>(std::make_unique<SparseVirtualDisk>(image), 0,
                                                                 std::string("Fuzz"), std::string("F1"));
    return std::make_shared<Tovra::Disk::BlockDeviceDisk>(manager, drive);
}

} // namespace TovraFuzz
