// A disk or optical unit reached by SCSI commands through an adapter (the
// ASPI layer, or SCSI pass-through on one Windows device).
#pragma once

#include "Core/Exception.h"
#include "Disk/Access/DiskDriveAccess.h"
#include "Disk/Scsi/AspiAdapter.h"
#include "Utilities/KeepAlive/Stopwatch.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Disk {

// What a failed TEST UNIT READY (or transfer) calls for.
class TestUnitReadyErrorHandler : public Core::ErrorDispatcher {
public:
    enum Verdict { giveUp = 0, waitAndRetry = 1, retry = 2, startUnit = 3 };
    static constexpr std::uint32_t kLimitMs = 15000;

    TestUnitReadyErrorHandler();
    ~TestUnitReadyErrorHandler() override;

    bool handleGenericError(const Core::GenericError& error) override;
    bool handleErrorScsi(const ErrorScsi& error) override;
    // The verdict, or giveUp once the limit has passed since construction.
    int getResult() const;

private:
    int mVerdict = giveUp;
    Utilities::Stopwatch mStopwatch;
};

class DiskDriveAccessAspi : public DiskDriveAccess {
public:
    static constexpr std::uint32_t kTimeoutMs = 15000;

    // None at the first failing step: disabled, no disk, not ready, no
    // capacity. Never throws for the unit's answers.
    static std::shared_ptr<DiskDriveAccessAspi> make(const AspiAdapterRef& adapter, std::uint64_t target,
                                                     std::uint64_t lun, bool driveCacheRequest);
    // The unit the ASPI server reports under the int 13h drive number.
    static std::shared_ptr<DiskDriveAccessAspi> makeBios(std::uint8_t biosDrive, bool driveCacheRequest);
    static bool isEnabled();
    static bool isDisk(AspiAdapter& adapter, std::uint64_t target, std::uint64_t lun);
    static bool isReady(AspiAdapter& adapter, std::uint64_t target, std::uint64_t lun);
    static bool waitUntilReady(AspiAdapter& adapter, std::uint64_t target, std::uint64_t lun);
    static bool getGeometry(AspiAdapter& adapter, std::uint64_t target, std::uint64_t lun,
                            std::int64_t& totalSectors, std::int64_t& bytesPerSector, std::int64_t& cdbSize);

    DiskDriveAccessAspi(AspiAdapterRef adapter, std::uint64_t target, std::uint64_t lun, std::int64_t totalSectors,
                        std::int64_t bytesPerSector, std::int64_t cdbSize, bool driveCacheRequest);
    ~DiskDriveAccessAspi() override;

    std::int64_t getTotalSectors() override { return mTotalSectors; }
    std::int64_t getBytesPerSector() override { return mBytesPerSector; }
    std::int64_t getPreferredBlockCount() override { return 65536 / mBytesPerSector; }
    std::int64_t getMaximumBlockCount() override { return mMaximumTransfer; }
    bool isBypass() override { return true; }
    std::int64_t read(std::int64_t firstBlock, std::int64_t count, void* buffer) override;
    std::int64_t write(std::int64_t firstBlock, std::int64_t count, const void* buffer) override;
    std::int64_t verify(std::int64_t firstBlock, std::int64_t count) override;
    bool supportsAsyncIo() override;
    bool hasUnsafeAsyncIo() override { return true; }
    // Waits for the last asynchronous transfer and gives its failure back as
    // an XDiskError; a transfer that does not finish is aborted and reported.
    void completeUnsafeAsyncIos() override;
    std::shared_ptr<Utilities::AsyncIo> asyncRead(std::int64_t firstBlock, std::int64_t count,
                                                  void* buffer) override;
    std::shared_ptr<Utilities::AsyncIo> asyncWrite(std::int64_t firstBlock, std::int64_t count,
                                                   const void* buffer) override;
    bool supportsReset() override { return true; }
    void reset() override;
    bool hasId(std::int32_t kind) override;
    std::string getAsciiId(std::int32_t kind) override;
    std::uint32_t getNumericId(std::int32_t kind) override;
    bool hasSerialNumber() override { return !mSerialNumber.empty(); }
    std::string getSerialNumber() override { return mSerialNumber; }
    bool hasModelNumber() override { return !mModelNumber.empty(); }
    std::string getModelNumber() override { return mModelNumber; }
    bool hasExternalId() override { return mHasBiosNumber; }
    std::uint32_t getExternalId() override { return mBiosDriveNumber; }
    std::uint32_t getUserInterfaceId() override { return mBiosDriveIndex; }
    std::int32_t getSecondaryPriority() override { return -5; }
    std::int32_t getPrimaryPriority() override { return 10; }
    bool isFavoured() override;
    bool hasExactTotalSectors() override { return true; }
    bool isRemovable() override { return mRemovable; }
    std::shared_ptr<Core::GenericError> testReadAccess() override;
    const char* getMethodName() override { return "ASPI"; }

    std::int64_t getCdbSize() const noexcept { return mCdbSize; }
    // Switches the unit's write cache on (MODE SENSE, MODE SELECT).
    void enableDriveCache();

private:
    enum class Command { Read, Write, Verify };
    void buildCdb(Command command, std::int64_t lba, std::int64_t count, std::uint8_t* cdb) const;
    std::shared_ptr<Core::GenericError> runWithRetry(Command command, std::int64_t lba, std::int64_t count,
                                                     void* buffer, std::uint32_t timeout);
    std::shared_ptr<Core::GenericError> readBlocks(std::int64_t lba, std::int64_t count, void* buffer,
                                                   std::uint32_t timeout);
    bool handleCommonScsiErrors(const std::shared_ptr<Core::GenericError>& error);
    void loadModelAndSerialNumbers();
    void loadExternalId();

    AspiAdapterRef mAdapter;
    std::uint64_t mTarget;
    std::uint64_t mLun;
    bool mHasBiosNumber = false;
    std::uint8_t mBiosDriveNumber = 0;
    std::uint8_t mBiosDriveIndex = 0;
    std::int64_t mTotalSectors;
    std::int64_t mBytesPerSector;
    std::int64_t mMaximumTransfer;
    std::int64_t mCdbSize;
    bool mRemovable = false;
    // A unit's write cache is left as it is: nothing sets this.
    bool mDriveCacheAllowed = false;
    std::string mVendor;
    std::string mProduct;
    std::string mRevision;
    std::string mUnitSerial;
    std::string mModelNumber;
    std::string mSerialNumber;
    std::shared_ptr<Utilities::AsyncIo> mLastAsyncIo;
};

} // namespace Tovra::Disk
