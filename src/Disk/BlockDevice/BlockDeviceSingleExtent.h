// A block device that is a window of blocks of a parent device (a partition).
#pragma once

#include "Disk/BlockDevice/BlockDeviceExtent.h"

namespace Tovra::Disk {

class BlockDeviceSingleExtent : public BlockDevice {
public:
    // blockCount blocks of the parent from firstBlock; block 0 is firstBlock.
    BlockDeviceSingleExtent(Corvane::CorvaneMgr& manager, BlockDeviceRef parent, std::uint64_t firstBlock,
                            std::uint64_t blockCount);
    ~BlockDeviceSingleExtent() override;

    std::uint64_t getBytesPerBlock() const override;
    // end - start.
    std::uint64_t getBlockCount() const override;
    // Transfers outside the window are an XDiskError; every request then
    // goes to the parent through the extent.
    void handleIoRequest(IoRequest& request) override;
    // The parent's read-ahead of the blocks in its numbering, after the
    // parent's cached blocks of them are written; none for a range that
    // does not lie inside the window. A caller reading past this device's
    // own cache flushes its range (flushCache) first, keeps the buffer
    // until waitForResult returns, and reads with read what did not arrive.
    std::shared_ptr<Utilities::AsyncIo> readAheadDevice(std::uint64_t start, std::uint64_t count,
                                                        void* buffer) override;
    BlockDeviceExtent* getExtent(std::size_t index) override;
    void setExtentStart(std::size_t index, std::uint64_t block) override;
    void setExtentEnd(std::size_t index, std::uint64_t block) override;

private:
    BlockDeviceExtent extent_;
};

} // namespace Tovra::Disk
