// A block device whose blocks are consecutive pieces of a file reached
// through the file-access layer.
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Drive/GenericDiskDriveDescriptor.h"
#include "Disk/IoRequest/IoRequestHandler.h"
#include "Filesystem/Lfo/LfoStream.h"

#include <cstdint>

namespace Tovra::Filesystem {

struct BlockDeviceFileGeometry {
    std::uint64_t bytesPerSector = 512;
    std::uint64_t sectorsPerTrack = 0;
    std::uint64_t heads = 0;
};

class BlockDeviceFile : public Disk::BlockDevice, public Disk::IoRequestHandler {
public:
    // A block count of 0 or less: the whole sectors of the stream after
    // the byte offset.
    BlockDeviceFile(Corvane::CorvaneMgr& manager, LfoStreamRef stream, const BlockDeviceFileGeometry& geometry,
                    std::uint64_t baseBlock, std::int64_t byteOffset, std::int64_t blockCount,
                    std::int32_t mediaType, std::int32_t driveKind);
    // Writes the cached blocks back first.
    ~BlockDeviceFile() override;

    std::uint64_t getBytesPerBlock() const override;
    std::uint64_t getBlockCount() const override;
    void handleIoRequest(Disk::IoRequest& request) override;

    bool handleAbsoluteLbaBlock(Disk::IoRequestAbsoluteLbaBlock& request) override;
    bool handleBlockCallback(Disk::IoRequestBlockCallback& request) override;
    bool handleGetChsGeometry(Disk::IoRequestGetChsGeometry& request) override;
    bool handleGetExtents(Disk::IoRequestGetExtents& request) override;
    bool handleGetPreferredBlockCount(Disk::IoRequestGetPreferredBlockCount& request) override;
    bool handleLock(Disk::IoRequestLock& request) override;
    // A short transfer is an XDiskError.
    bool handleRead(Disk::IoRequestRead& request) override;
    bool handleVerify(Disk::IoRequestVerify& request) override;
    bool handleUnlock(Disk::IoRequestUnlock& request) override;
    bool handleWrite(Disk::IoRequestWrite& request) override;
    bool handleDiskDrive(Disk::IoRequestDiskDrive& request) override;
    bool handleNativeDiskLayout(Disk::IoRequestNativeDiskLayout& request) override;

    const Disk::GenericDiskDriveDescriptor& getDescriptor() const noexcept { return mDescriptor; }

private:
    LfoStreamRef mStream;
    std::uint64_t mBaseBlock;
    std::int64_t mByteOffset;
    std::int64_t mBlockCount;
    Disk::GenericDiskDriveDescriptor mDescriptor;
};

} // namespace Tovra::Filesystem
