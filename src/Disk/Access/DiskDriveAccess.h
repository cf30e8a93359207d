// One way of reaching a drive (NT device, SCSI, BIOS): transfers, and the
// queries by which a drive ranks its back-ends against each other.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Core {
class GenericError;
}

namespace Tovra::Utilities {
class AsyncIo;
}

namespace Tovra::Disk {

struct PlainDiskLayout;

// Blocks are sectors of the back-end; block numbers and counts are signed.
// Failures of transfers are thrown as XDiskError with the back-end's payload.
class DiskDriveAccess {
public:
    // Id kinds of hasId, getAsciiId and getNumericId.
    static constexpr std::int32_t kIdAtaModel = 1;
    static constexpr std::int32_t kIdAtaSerial = 2;
    static constexpr std::int32_t kIdAtaRevision = 3;
    static constexpr std::int32_t kIdScsiFirst = 11;
    static constexpr std::int32_t kIdScsiLast = 14;
    static constexpr std::int32_t kIdBiosDrive = 101;
    static constexpr std::int32_t kIdNtDrive = 102;
    static constexpr std::int32_t kIdBusType = 103;
    static constexpr std::int32_t kIdArcPath = 104;
    // The drive whose device this is (IOCTL_STORAGE_GET_DEVICE_NUMBER): two
    // drives with the same one are one disk by two names, or a disk and a
    // partition of it.
    static constexpr std::int32_t kIdDeviceNumber = 105;

    DiskDriveAccess() = default;
    DiskDriveAccess(const DiskDriveAccess&) = delete;
    DiskDriveAccess& operator=(const DiskDriveAccess&) = delete;
    virtual ~DiskDriveAccess();

    virtual std::int64_t getTotalSectors() = 0;
    virtual std::int64_t getBytesPerSector() = 0;
    // Default: getTotalSectors.
    virtual std::int64_t getNativeTotalSectors();
    // Default: false.
    virtual bool canSetTotalSectors();
    // Default: false, nothing changes.
    virtual bool setTotalSectors(std::int64_t totalSectors, bool first, bool second);
    // Blocks per transfer call the back-end prefers.
    virtual std::int64_t getPreferredBlockCount() = 0;
    virtual std::int64_t getMaximumBlockCount() = 0;
    // True for a back-end that goes past the operating system's disk stack.
    virtual bool isBypass() = 0;
    // Transfer at most count blocks and answer how many moved; a count of 0
    // or less moves nothing and is answered unchanged.
    virtual std::int64_t read(std::int64_t firstBlock, std::int64_t count, void* buffer) = 0;
    virtual std::int64_t write(std::int64_t firstBlock, std::int64_t count, const void* buffer) = 0;
    virtual std::int64_t verify(std::int64_t firstBlock, std::int64_t count) = 0;
    // Defaults: no locking (lock false, unlock true).
    virtual bool supportsLocking();
    virtual bool lock(std::int32_t mode, bool force);
    virtual bool unlock(std::int32_t mode);
    // Default: false.
    virtual bool setNativePartitionLayout(const PlainDiskLayout& layout);
    // The written sectors reach the medium past the device's own cache;
    // nothing by default. Raises when they cannot.
    virtual void flushToMedium();
    // Defaults: no asynchronous I/O (empty handles).
    virtual bool supportsAsyncIo();
    virtual bool hasUnsafeAsyncIo();
    virtual void completeUnsafeAsyncIos();
    virtual std::shared_ptr<Utilities::AsyncIo> asyncRead(std::int64_t firstBlock, std::int64_t count,
                                                          void* buffer);
    virtual std::shared_ptr<Utilities::AsyncIo> asyncWrite(std::int64_t firstBlock, std::int64_t count,
                                                           const void* buffer);
    // Defaults: no CHS geometry (all 0).
    virtual bool hasChsGeometry();
    virtual std::int64_t getSectorsPerTrack();
    virtual std::int64_t getCylinders();
    virtual std::int64_t getHeads();
    // Defaults: no reset.
    virtual bool supportsReset();
    virtual void reset();
    // A kind the back-end does not know gives false, an empty text or 0.
    virtual bool hasId(std::int32_t kind) = 0;
    virtual std::string getAsciiId(std::int32_t kind) = 0;
    virtual std::uint32_t getNumericId(std::int32_t kind) = 0;
    // Defaults: no serial or model number, no external id, user-interface id 0.
    virtual bool hasSerialNumber();
    virtual std::string getSerialNumber();
    virtual bool hasModelNumber();
    virtual std::string getModelNumber();
    virtual bool hasExternalId();
    virtual std::uint32_t getExternalId();
    virtual std::uint32_t getUserInterfaceId();
    // Ranking; defaults 0, 0, not favoured.
    virtual std::int32_t getSecondaryPriority();
    virtual std::int32_t getPrimaryPriority();
    virtual bool isFavoured();
    // Default: false.
    virtual bool hasExactTotalSectors();
    // Default: false.
    virtual bool isRemovable();
    // Whether the medium refuses writes; default false.
    virtual bool isWriteProtected();
    // Reads block 0 into a scratch sector; the read's error, empty when it
    // worked. Never throws for a failed read.
    virtual std::shared_ptr<Core::GenericError> testReadAccess() = 0;
    // Names the back-end in diagnostics ("WinNT", "ASPI", "Int 13h", ...).
    virtual const char* getMethodName() = 0;
};

using DiskDriveAccessRef = std::shared_ptr<DiskDriveAccess>;
using DiskDriveAccessList = std::vector<DiskDriveAccessRef>;

// The purposes the back-ends of one drive are ranked for.
enum class DiskDriveAccessPurpose {
    ReadPastOverlay = 0,
    Write = 1,
    General = 2,
};

// The best back-end of the list for the purpose, skipping those marked in
// failed (same length as the list, or empty); the earlier one on a tie.
// Null when every back-end is skipped.
DiskDriveAccessRef chooseDiskDriveAccess(const DiskDriveAccessList& accesses, DiskDriveAccessPurpose purpose,
                                         const std::vector<bool>& failed = {});

} // namespace Tovra::Disk
