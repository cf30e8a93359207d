// A volume while its data moves to another place on the same disk: it looks
// like the volume, writes go to the new place, and reads come from the place
// that holds the current data, told by a progress mark the writes advance.
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/IoRequest/IoRequestHandler.h"

#include <cstdint>
#include <memory>

namespace Tovra::Disk {


class BlockDeviceVolumeMove : public BlockDevice, public IoRequestHandler {
public:
    // The volume's own device and its start now and after the move (only
    // their difference, in blocks, counts). Its drive must be one of the
    // disk manager's fixed drives and the new place must lie on the disk,
    // else XDiskError.
    BlockDeviceVolumeMove(Corvane::CorvaneMgr& manager, BlockDeviceRef source, std::int64_t oldStart,
                          std::int64_t newStart);
    // Drops the caches of both places.
    ~BlockDeviceVolumeMove() override;

    // Writes back what was written to the new place; the node's own device,
    // for the node to take back.
    std::shared_ptr<BlockDevice> finishMove();

    // The volume's own device answers these.
    std::uint64_t getBytesPerBlock() const override;
    std::uint64_t getBlockCount() const override;
    BlockDeviceExtent* getExtent(std::size_t index) override;
    void setExtentStart(std::size_t index, std::uint64_t block) override;
    void setExtentEnd(std::size_t index, std::uint64_t block) override;
    std::u16string getName() const override;
    std::u16string getDeviceName() const override;

    // Reads to the place that holds the data, writes to the new place,
    // everything else to the volume's own device.
    void handleIoRequest(IoRequest& request) override;

    bool handleAbsoluteLbaBlock(IoRequestAbsoluteLbaBlock& request) override;
    bool handleGetChsGeometry(IoRequestGetChsGeometry& request) override;
    bool handleGetExtents(IoRequestGetExtents& request) override;
    bool handleLock(IoRequestLock& request) override;
    bool handleUnlock(IoRequestUnlock& request) override;
    bool handleDiskDrive(IoRequestDiskDrive& request) override;
    bool handleNativeDiskLayout(IoRequestNativeDiskLayout& request) override;
    bool handleTrim(IoRequestTrim& request) override;

    bool movesDown() const noexcept { return newStart < oldStart; }
    std::int64_t getBoundary() const noexcept { return boundary; }
    const std::shared_ptr<BlockDeviceSingleExtent>& getOldWindow() const noexcept { return oldWindow; }
    const std::shared_ptr<BlockDeviceSingleExtent>& getNewWindow() const noexcept { return newWindow; }

private:
    // Passes the request to the volume's own device; handled.
    bool toSource(IoRequest& request);

    BlockDeviceRef source;
    std::shared_ptr<BlockDeviceSingleExtent> oldWindow;
    std::shared_ptr<BlockDeviceSingleExtent> newWindow;
    std::int64_t boundary;
    std::int64_t oldStart;
    std::int64_t newStart;
};

} // namespace Tovra::Disk
