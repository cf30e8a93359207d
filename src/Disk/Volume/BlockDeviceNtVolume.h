// A Windows volume (\\.\C:, a volume GUID path, \\.\KqxVolumeN) as a block
// device: its extents on the physical disks, transfers on its unbuffered
// overlapped handle, the two-level volume lock with dismount as the forced
// step, the temporary unlocked state, reopening and drive letters.
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Drive/GenericDiskDriveDescriptor.h"
#include "Disk/IoRequest/IoRequestHandler.h"
#include "Platform/File.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Win32 {
class Win32File;
class VirtualAllocation;
}

namespace Tovra::Utilities {
class AsyncIo;
}

namespace Tovra::Disk {

// Disk numbers of parent disks: a floppy drive's is its number plus this,
// and kUnknownDisk stands for a disk that could not be identified.
inline constexpr std::int32_t kFloppyDiskNumberBase = 89;
inline constexpr std::int32_t kUnknownDisk = 100;

struct VolumeGeometry {
    std::vector<DiskExtent> extents;
    std::vector<GenericDiskDriveDescriptor> descriptors;
    std::uint64_t bytesPerBlock = 0;
    std::uint64_t totalBlocks = 0;
    // The volume opened but its disk extents were not available.
    bool fallBack = false;
};

// True when the extents came from the volume's disk-extents query; also
// fills the record from the fall-backs (false with fallBack set). False with
// an empty record when the volume cannot be opened.
bool loadGeometry(const std::u16string& path, VolumeGeometry& geometry);
// The description of parent disk number N.
GenericDiskDriveDescriptor makeDiskDescriptor(std::int32_t diskNumber, const DISK_GEOMETRY& geometry);
// The drive letter a device path carries ("\\.\X:"), 0 for none.
char16_t driveLetterOfPath(const std::u16string& path);

class BlockDeviceNtVolume : public BlockDevice {
public:
    class Imp;

    // Null when the volume does not open, its geometry control fails or
    // reports no sector size, or its length is 0 blocks.
    static BlockDeviceNtVolume* make(const std::u16string& path);

    BlockDeviceNtVolume(Corvane::CorvaneMgr& manager, std::shared_ptr<Imp> imp);
    ~BlockDeviceNtVolume() override;

    std::uint64_t getBytesPerBlock() const override;
    std::uint64_t getBlockCount() const override;
    void handleIoRequest(IoRequest& request) override;
    void setExtentStart(std::size_t index, std::uint64_t block) override;
    void setExtentEnd(std::size_t index, std::uint64_t block) override;
    // The device path.
    std::u16string getName() const override;
    // "C:\" for \\.\c:; empty for a volume GUID path or a KqxVolume link.
    std::u16string getMountName() const;
    std::size_t getParentCount() const;

    // The Device face: straight to the volume, past the request chain.
    bool writeDevice(std::uint64_t start, std::uint64_t count, const void* data, bool uncached, bool writeThrough,
                     bool verifyAfterWrite) override;
    bool verifyDevice(std::uint64_t start, std::uint64_t count, bool uncached) override;
    bool readDirect(std::uint64_t start, std::uint64_t count, void* buffer);
    // Drops the handle and every lock.
    void deviceDeleted();
    // Drops the handle only: transfers fail until a reopen.
    virtual void releaseHandle();

    // Unlocks completely, remembering the lock level and force flag.
    virtual bool doUnlockToTempState();
    // Remounts and locks again at the remembered level.
    virtual bool doLockFromTempState();
    bool remount();
    // Finds the volume again, first under its own path, else among the
    // candidates by its disk and extents; newPath is the candidate taken.
    bool reopen(const std::vector<std::u16string>& candidates, std::u16string& newPath);

    // The drive letter, 0 for none, a blank without an implementation.
    char getDriveLetter() const;
    bool setDriveLetter(char letter);
    bool removeDriveLetter();

    // Inspection (tests and diagnostics).
    std::int32_t getLockState() const;
    std::int32_t getLockCount(std::int32_t level) const;
    bool isReadWrite() const;
    bool hasHandle() const;
    std::uint64_t getAlignmentMask() const;
    std::uint64_t getBounceSize() const;
    const std::vector<GenericDiskDriveDescriptor>& getDescriptors() const;

private:
    std::shared_ptr<Imp> imp_;
    std::int32_t savedLevel_ = 0;
    std::int32_t savedForce_ = 0;
};

} // namespace Tovra::Disk
