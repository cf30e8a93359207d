// The whole-disk device at the end of every disk chain.
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Drive/DiskDrive.h"
#include "Disk/IoRequest/IoRequestHandler.h"

namespace Tovra::Disk {

class BlockDeviceDisk : public BlockDevice, private IoRequestHandler {
public:
    BlockDeviceDisk(Corvane::CorvaneMgr& manager, DiskDriveRef drive);
    ~BlockDeviceDisk() override;

    // The drive's sector size; its sector count unless a count of the
    // device's own was set.
    std::uint64_t getBytesPerBlock() const override;
    std::uint64_t getBlockCount() const override;
    // The drive's native capacity when its capacity can be set, else the
    // current count.
    std::uint64_t getMaxBlockCount() override;
    // Any count up to the drive's native capacity (no blocks lie past it
    // on a drive here); with passToDrive the drive's capacity follows where
    // it can be set, and a drive that refuses leaves the device as it was.
    bool setBlockCount(std::uint64_t count, bool passToDrive) override;
    // A drive whose capacity cannot be set keeps it.
    bool keepsDriveCapacity() override;
    // Answers every request itself (a lock is its drive's); transfers outside
    // the drive are an XDiskError.
    void handleIoRequest(IoRequest& request) override;
    // The drive's read-ahead, after the drive's cached blocks of the range
    // are written; none where the drive has none.
    std::shared_ptr<Utilities::AsyncIo> readAheadDevice(std::uint64_t start, std::uint64_t count,
                                                        void* buffer) override;

    const DiskDriveRef& getDrive() const noexcept { return drive_; }
    // The flag passed to the drive's reads.
    void setDeviceFlag(std::int32_t flag) noexcept { deviceFlag_ = flag; }

private:
    bool handleAbsoluteLbaBlock(IoRequestAbsoluteLbaBlock& request) override;
    bool handleBlockCallback(IoRequestBlockCallback& request) override;
    bool handleGetChsGeometry(IoRequestGetChsGeometry& request) override;
    bool handleGetExtents(IoRequestGetExtents& request) override;
    bool handleGetPreferredBlockCount(IoRequestGetPreferredBlockCount& request) override;
    bool handleLock(IoRequestLock& request) override;
    bool handleRead(IoRequestRead& request) override;
    bool handleVerify(IoRequestVerify& request) override;
    bool handleUnlock(IoRequestUnlock& request) override;
    bool handleWrite(IoRequestWrite& request) override;
    bool handleDiskDrive(IoRequestDiskDrive& request) override;
    bool handleNativeDiskLayout(IoRequestNativeDiskLayout& request) override;
    bool handleFlushCache(IoRequestFlushCache& request) override;
    bool handleTrim(IoRequestTrim& request) override;

    DiskDriveRef drive_;
    std::int32_t deviceFlag_ = 0;
    // 0: the drive's count.
    std::uint64_t ownBlockCount_ = 0;
};

using BlockDeviceDiskRef = std::shared_ptr<BlockDeviceDisk>;

} // namespace Tovra::Disk
