// The placeholder of a member whose medium is not there: it describes
// itself and answers the harmless queries; every transfer fails.
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Drive/GenericDiskDriveDescriptor.h"
#include "Disk/IoRequest/IoRequestHandler.h"

#include <cstdint>

namespace Tovra::Disk {

class BlockDeviceDummy : public BlockDevice, public IoRequestHandler {
public:
    BlockDeviceDummy(Corvane::CorvaneMgr& manager, std::uint64_t blockCount, std::uint64_t bytesPerBlock);
    ~BlockDeviceDummy() override;

    std::uint64_t getBytesPerBlock() const override;
    std::uint64_t getBlockCount() const override;
    void handleIoRequest(IoRequest& request) override;

    // Every transfer: XDiskError "Medium not present".
    bool handleBlock(IoRequestBlock& request) override;
    bool handleAbsoluteLbaBlock(IoRequestAbsoluteLbaBlock& request) override;
    bool handleGetExtents(IoRequestGetExtents& request) override;
    // Answered not locked, not unlocked.
    bool handleLock(IoRequestLock& request) override;
    bool handleUnlock(IoRequestUnlock& request) override;
    bool handleDiskDrive(IoRequestDiskDrive& request) override;
    bool handleNativeDiskLayout(IoRequestNativeDiskLayout& request) override;

    const GenericDiskDriveDescriptor& getDescriptor() const noexcept { return descriptor; }

private:
    std::uint64_t blockCount;
    GenericDiskDriveDescriptor descriptor;
};

} // namespace Tovra::Disk
