// Drives reached through the BIOS disk services: classic int 13h with
// cylinder/head/sector addresses, and the int 13h extensions with 64-bit
// block numbers. The interrupts go through the platform layer's real-mode
// interrupt service (VWIN32 of Windows 9x); where that is missing, as on
// an NT-family Windows, no back-end is made.
#pragma once

#include "Disk/Access/DiskDriveAccess.h"

#include <cstdint>
#include <memory>

namespace Tovra::Hal {
class ConvMemoryAllocation;
struct RealModeRegisters;
}

namespace Tovra::Disk {

// The CH, CL and DH of a block under a geometry; XDiskError with
// ErrorInt13 01h past cylinder 1023.
struct Int13Address {
    std::uint8_t ch, cl, dh;
};
Int13Address int13Address(std::int64_t block, std::int64_t heads, std::int64_t sectorsPerTrack);

class DiskDriveAccessInt13 : public DiskDriveAccess {
public:
    static std::shared_ptr<DiskDriveAccessInt13> make(std::uint8_t driveNumber, std::uint8_t userInterfaceId,
                                                      std::int64_t bytesPerSector, std::int64_t totalSectorsHint);
    static std::uint32_t getDriveCount();
    static std::uint32_t getFloppyCount();
    static bool getGeometry(std::uint8_t driveNumber, std::int64_t& cylinders, std::int64_t& heads,
                            std::int64_t& sectorsPerTrack);
    ~DiskDriveAccessInt13() override;

    std::int64_t getTotalSectors() override { return mTotalSectors; }
    std::int64_t getBytesPerSector() override { return mBytesPerSector; }
    std::int64_t getPreferredBlockCount() override { return 64; }
    std::int64_t getMaximumBlockCount() override { return 127; }
    bool isBypass() override { return false; }
    std::int64_t read(std::int64_t firstBlock, std::int64_t count, void* buffer) override;
    std::int64_t write(std::int64_t firstBlock, std::int64_t count, const void* buffer) override;
    std::int64_t verify(std::int64_t firstBlock, std::int64_t count) override;
    bool supportsLocking() override { return true; }
    bool lock(std::int32_t mode, bool force) override;
    bool unlock(std::int32_t mode) override;
    bool hasChsGeometry() override { return true; }
    std::int64_t getSectorsPerTrack() override { return mSectorsPerTrack; }
    std::int64_t getCylinders() override { return mCylinders; }
    std::int64_t getHeads() override { return mHeads; }
    bool supportsReset() override { return true; }
    void reset() override;
    bool hasId(std::int32_t kind) override { return kind == kIdBiosDrive; }
    std::string getAsciiId(std::int32_t) override { return {}; }
    std::uint32_t getNumericId(std::int32_t) override { return mDriveNumber; }
    bool hasExternalId() override { return true; }
    std::uint32_t getExternalId() override { return mDriveNumber; }
    std::uint32_t getUserInterfaceId() override { return mUserInterfaceId; }
    std::int32_t getSecondaryPriority() override { return mPriority; }
    bool isRemovable() override { return mDriveNumber < 0x80; }
    std::shared_ptr<Core::GenericError> testReadAccess() override;
    const char* getMethodName() override { return "Int 13h"; }

private:
    DiskDriveAccessInt13(std::uint8_t driveNumber, std::uint8_t userInterfaceId, std::int64_t cylinders,
                         std::int64_t heads, std::int64_t sectorsPerTrack, std::int64_t bytesPerSector,
                         std::int32_t priority);
    std::int64_t transfer(std::uint8_t function, std::int64_t block, std::int64_t count, void* buffer, bool toDisk);
    bool raiseLevel(std::int32_t target);
    void lowerLevel(std::int32_t target);

    std::uint8_t mDriveNumber;
    std::uint8_t mUserInterfaceId;
    std::int64_t mTotalSectors;
    std::int64_t mCylinders;
    std::int64_t mHeads;
    std::int64_t mSectorsPerTrack;
    std::int64_t mSectorsPerCylinder;
    std::int64_t mBytesPerSector;
    std::int32_t mPriority;
    std::int32_t mLockLevel = 0;
    std::int32_t mBaseLockLevel = 0;
    std::int32_t mLockRequests = 0;
};

class DiskDriveAccessExInt13 : public DiskDriveAccess {
public:
    // notPresent: an extension-capable drive without a medium.
    static std::shared_ptr<DiskDriveAccessExInt13> make(std::uint8_t driveNumber, std::uint8_t userInterfaceId,
                                                        bool& notPresent);
    static std::uint16_t getSupportedSubsets(std::uint8_t driveNumber);
    // Function 48h into a 74-byte conventional-memory buffer.
    static bool getGeometry(std::uint8_t driveNumber, Hal::ConvMemoryAllocation& buffer);
    ~DiskDriveAccessExInt13() override;

    std::int64_t getTotalSectors() override;
    std::int64_t getBytesPerSector() override;
    std::int64_t getPreferredBlockCount() override { return 64; }
    std::int64_t getMaximumBlockCount() override { return 127; }
    bool isBypass() override { return false; }
    std::int64_t read(std::int64_t firstBlock, std::int64_t count, void* buffer) override;
    std::int64_t write(std::int64_t firstBlock, std::int64_t count, const void* buffer) override;
    std::int64_t verify(std::int64_t firstBlock, std::int64_t count) override;
    bool hasChsGeometry() override { return (flags() & 0x02) != 0; }
    std::int64_t getSectorsPerTrack() override;
    std::int64_t getCylinders() override;
    std::int64_t getHeads() override;
    bool hasId(std::int32_t kind) override { return kind == kIdBiosDrive; }
    std::string getAsciiId(std::int32_t) override { return {}; }
    std::uint32_t getNumericId(std::int32_t) override { return mDriveNumber; }
    bool hasExternalId() override { return true; }
    std::uint32_t getExternalId() override { return mDriveNumber; }
    std::uint32_t getUserInterfaceId() override { return mUserInterfaceId; }
    std::int32_t getSecondaryPriority() override { return 5; }
    bool isFavoured() override;
    bool isRemovable() override { return (flags() & 0x04) != 0; }
    std::shared_ptr<Core::GenericError> testReadAccess() override;
    const char* getMethodName() override { return "Extended Int 13h"; }

private:
    DiskDriveAccessExInt13(std::uint8_t driveNumber, std::uint8_t userInterfaceId, std::uint16_t subsets,
                           const std::uint8_t* parameters);
    std::uint16_t flags() const;
    std::uint32_t field32(int offset) const;
    std::int64_t transfer(std::uint8_t function, std::int64_t block, std::int64_t count, void* buffer, bool toDisk);

    std::uint8_t mDriveNumber;
    std::uint8_t mUserInterfaceId;
    std::uint16_t mSubsets;
    std::uint8_t mParameters[74] = {};
    std::shared_ptr<Hal::ConvMemoryAllocation> mPacket;
};

} // namespace Tovra::Disk
