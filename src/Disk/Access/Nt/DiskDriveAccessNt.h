// A drive reached through its Windows device ("\\.\PhysicalDriveN", or a
// floppy drive's "\\.\GLOBALROOT\Device\FloppyN") with device I/O controls.
#pragma once

#include "Disk/Access/DiskDriveAccess.h"
#include "Disk/Access/Nt/DriveVolumes.h"
#include "Disk/Access/PlainDiskLayout.h"
#include "Disk/Ata/AtaPassThrough.h"
#include "Platform/File.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Disk {
// DRIVE_LAYOUT_INFORMATION_EX with its entries, as bytes.
using DriveLayout = std::vector<std::uint8_t>;
}

namespace Tovra::Win32 {
class VirtualAllocation;
class Win32File;
}

namespace Tovra::Disk {

class DiskDriveAccessNt : public DiskDriveAccess, public AtaPassThrough {
public:
    static constexpr std::int64_t kPreferredBlockCount = 128;
    // The most one transfer moves: the drive splits what its adapter cannot take.
    static constexpr std::int64_t kMaximumTransferBytes = 4 * 1024 * 1024;

    // Empty when no device answers to the path (notFound set) or when it
    // opens without a usable size; XDiskError with ErrorWin32 5 when access
    // is denied.
    static std::shared_ptr<DiskDriveAccessNt> make(const std::u16string& path, std::int32_t driveNumber,
                                                   std::int32_t userInterfaceId, bool isFloppy, bool& notFound);
    // IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, else IOCTL_DISK_GET_DRIVE_GEOMETRY.
    static bool getGeometry(Win32::Win32File& device, DISK_GEOMETRY& geometry, std::int64_t& totalSectors);
    ~DiskDriveAccessNt() override;

    std::int32_t getStorageBusType() const noexcept { return mStorageBusType; }
    const std::u16string& getDevicePath() const noexcept { return mDevicePath; }
    std::uint64_t getAlignmentMask() const noexcept { return mAlignmentMask; }
    std::uint64_t getBounceCapacity() const noexcept { return mBounceCapacity; }
    std::int32_t getLockLevel() const noexcept { return mLockLevel; }

    // DiskDriveAccess
    std::int64_t getTotalSectors() override { return mTotalSectors; }
    std::int64_t getBytesPerSector() override { return mBytesPerSector; }
    std::int64_t getPreferredBlockCount() override { return kPreferredBlockCount; }
    std::int64_t getMaximumBlockCount() override
    {
        return std::max(kPreferredBlockCount, kMaximumTransferBytes / std::max<std::int64_t>(1, mBytesPerSector));
    }
    bool isBypass() override { return false; }
    std::int64_t read(std::int64_t firstBlock, std::int64_t count, void* buffer) override;
    std::int64_t write(std::int64_t firstBlock, std::int64_t count, const void* buffer) override;
    std::int64_t verify(std::int64_t firstBlock, std::int64_t count) override;
    bool supportsLocking() override { return true; }
    bool lock(std::int32_t mode, bool force) override;
    bool unlock(std::int32_t mode) override;
    bool setNativePartitionLayout(const PlainDiskLayout& layout) override;
    // FlushFileBuffers on the drive: its cache is written back.
    void flushToMedium() override;
    bool supportsAsyncIo() override { return true; }
    bool hasUnsafeAsyncIo() override { return false; }
    // A buffer that misses the alignment gets a bounce buffer of its own,
    // copied into the caller's buffer when the read is found complete.
    std::shared_ptr<Utilities::AsyncIo> asyncRead(std::int64_t firstBlock, std::int64_t count,
                                                  void* buffer) override;
    std::shared_ptr<Utilities::AsyncIo> asyncWrite(std::int64_t firstBlock, std::int64_t count,
                                                   const void* buffer) override;
    bool hasChsGeometry() override { return true; }
    std::int64_t getSectorsPerTrack() override { return mSectorsPerTrack; }
    std::int64_t getCylinders() override { return mCylinders; }
    std::int64_t getHeads() override { return mHeads; }
    bool hasId(std::int32_t kind) override;
    std::string getAsciiId(std::int32_t kind) override;
    std::uint32_t getNumericId(std::int32_t kind) override;
    bool hasSerialNumber() override { return !mSerialNumber.empty(); }
    std::string getSerialNumber() override { return mSerialNumber; }
    bool hasModelNumber() override { return !mModelNumber.empty(); }
    std::string getModelNumber() override { return mModelNumber; }
    bool hasExternalId() override { return true; }
    std::uint32_t getExternalId() override { return static_cast<std::uint32_t>(mDriveNumber); }
    std::uint32_t getUserInterfaceId() override { return static_cast<std::uint32_t>(mUserInterfaceId); }
    std::int32_t getSecondaryPriority() override { return 10; }
    std::int32_t getPrimaryPriority() override { return 10; }
    bool isFavoured() override { return false; }
    bool hasExactTotalSectors() override { return mIdentifyLoaded; }
    bool isRemovable() override { return mRemovable; }
    // IOCTL_DISK_IS_WRITABLE fails.
    bool isWriteProtected() override;
    std::shared_ptr<Core::GenericError> testReadAccess() override;
    const char* getMethodName() override { return "WinNT"; }

    // AtaPassThrough: IOCTL_ATA_PASS_THROUGH_DIRECT.
    std::shared_ptr<Core::GenericError> executeAtaCommand(std::uint8_t flags, std::uint16_t features,
                                                          std::uint16_t sectorCount, std::uint64_t lba,
                                                          std::uint8_t device, std::uint8_t command,
                                                          std::uint8_t registers[8], void* data,
                                                          std::uint32_t& dataLength,
                                                          std::uint32_t timeoutSeconds) override;
    std::int32_t getAtaPassThroughMode() override;

    // The Windows volumes on this drive.
    std::vector<DriveVolumePtr> getLogicalVolumes();

    // The drive's current table (empty when it cannot be read), and the
    // table operations of a layout update.
    DriveLayout getDriveLayout();
    // The plain table in the form Windows takes: offsets and lengths in bytes
    // of sectors of the given size; empty for no table.
    static DriveLayout toDriveLayout(const PlainDiskLayout& layout, std::uint32_t bytesPerSector);
    static bool compareDriveLayouts(const DriveLayout& a, const DriveLayout& b);
    bool setDriveLayout(const DriveLayout& layout);
    bool createDisk(const DriveLayout& layout);
    // Hands a new table to Windows and waits for it to show (the steps of
    // setNativePartitionLayout after the table is built).
    bool applyDriveLayout(const DriveLayout& layout);

    // "IDE" and "Disk" enumerator strings of the registry: model and serial.
    bool stripModelAndSerialNumberFromPNPString(const std::string& text, bool floppy);
    // The identify data as SMART_RCV_DRIVE_DATA gives them (after the
    // header); public for the tests of its rules.
    void takeIdentifyData(const std::uint8_t* identify);

private:
    DiskDriveAccessNt(std::shared_ptr<Win32::Win32File> device, const std::u16string& path, std::int32_t driveNumber,
                      std::int32_t userInterfaceId, bool isFloppy, const DISK_GEOMETRY& geometry,
                      std::int64_t totalSectors, std::int32_t storageBusType);

    void detectBufferAlignmentRequirment();
    bool loadIdeInfo();
    bool loadRegistryModelAndSerialNumbers();
    void processDetectionInfo();
    void lookUpArcPath();

    // The buffer a transfer of byteCount bytes goes through.
    std::uint8_t* transferBuffer(const void* callerBuffer, std::uint64_t byteCount);
    std::int64_t transfer(bool isWrite, std::int64_t firstBlock, std::int64_t count, void* buffer);
    std::shared_ptr<Utilities::AsyncIo> startAsync(bool isWrite, std::int64_t firstBlock, std::int64_t count,
                                                   void* buffer);

    bool doLock(std::int32_t level, bool force);
    void doUnlock(std::int32_t level);
    // The drive's own device held against other programs: 0 not, 1 shared
    // (mode 0, reading), 2 exclusive (modes 1 and 2). False when refused;
    // the hold is then as before.
    bool holdDevice(std::int32_t strength);
    std::int32_t deviceStrengthWanted() const noexcept;

    bool mIsFloppy;
    std::int32_t mDriveNumber;
    std::int32_t mUserInterfaceId;
    std::shared_ptr<Win32::Win32File> mDevice;
    std::uint64_t mAlignmentMask = 0;
    std::uint64_t mBounceCapacity = 0;
    std::shared_ptr<Win32::VirtualAllocation> mBounceBuffer;
    std::int64_t mCylinders;
    std::int64_t mHeads;
    std::int64_t mSectorsPerTrack;
    std::int64_t mBytesPerSector;
    std::int64_t mTotalSectors;
    bool mIdentifyLoaded = false;
    bool mRemovable;
    std::int32_t mLockLevel = 0;
    std::int32_t mLockCounts[3] = {};
    std::string mAtaModelText;
    std::string mAtaSerialText;
    std::string mAtaRevisionText;
    std::string mSerialNumber;
    std::string mModelNumber;
    bool mBiosDriveKnown = false;
    std::uint16_t mBiosDriveNumber = 0;
    std::int32_t mBusType = 0;
    bool mDeviceNumberKnown = false;
    std::uint32_t mDeviceNumber = 0;
    bool mLockForce = false;
    std::u16string mDevicePath;
    bool mArcPathKnown = false;
    std::string mArcPath;
    std::int32_t mStorageBusType;
    std::vector<std::shared_ptr<void>> mVolumeLocks;
    std::int32_t mDeviceHold = 0;
};

} // namespace Tovra::Disk
