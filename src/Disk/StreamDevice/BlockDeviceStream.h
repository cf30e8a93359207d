// A file used as a disk: its blocks are runs of bytes of the file from a
// byte offset, presented as lying at a given block of a disk of a given
// geometry. The file is opened through the core file streams for every
// transfer and closed at once.
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Drive/GenericDiskDriveDescriptor.h"
#include "Disk/IoRequest/IoRequestHandler.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Disk {

// The pretended disk; the cylinders are not used.
struct BlockDeviceStreamGeometry {
    std::uint64_t bytesPerSector = 512;
    std::uint64_t sectorsPerTrack = 63;
    std::uint64_t heads = 255;
    std::uint64_t cylinders = 0;
};

class BlockDeviceStream : public BlockDevice, public IoRequestHandler {
public:
    // A block count of 0 means whole blocks to the end of the file: null
    // when there is not one. A file that cannot be opened is an XDiskError.
    static std::shared_ptr<BlockDeviceStream> make(const std::u16string& fileName,
                                                   const BlockDeviceStreamGeometry& geometry, std::uint64_t firstLba,
                                                   std::int64_t byteOffset, std::uint64_t blockCount,
                                                   std::int32_t mediaType, std::int32_t userInterfaceId);

    BlockDeviceStream(Corvane::CorvaneMgr& manager, const std::u16string& fileName,
                      const BlockDeviceStreamGeometry& geometry, std::uint64_t firstLba, std::int64_t byteOffset,
                      std::uint64_t blockCount, std::int32_t mediaType, std::int32_t userInterfaceId);
    ~BlockDeviceStream() override;

    std::uint64_t getBytesPerBlock() const override;
    std::uint64_t getBlockCount() const override;
    // Transfers past the device's end are an XDiskError.
    void handleIoRequest(IoRequest& request) override;

    bool handleAbsoluteLbaBlock(IoRequestAbsoluteLbaBlock& request) override;
    bool handleBlockCallback(IoRequestBlockCallback& request) override;
    bool handleGetChsGeometry(IoRequestGetChsGeometry& request) override;
    bool handleGetExtents(IoRequestGetExtents& request) override;
    bool handleGetPreferredBlockCount(IoRequestGetPreferredBlockCount& request) override;
    bool handleLock(IoRequestLock& request) override;
    bool handleRead(IoRequestRead& request) override;
    // The file is not checked.
    bool handleVerify(IoRequestVerify& request) override;
    bool handleUnlock(IoRequestUnlock& request) override;
    bool handleWrite(IoRequestWrite& request) override;
    bool handleNativeDiskLayout(IoRequestNativeDiskLayout& request) override;

    const GenericDiskDriveDescriptor& getDescriptor() const noexcept { return descriptor; }

private:
    // The file position of a block.
    std::int64_t position(std::uint64_t block) const;

    std::uint64_t firstLba;
    std::int64_t byteOffset;
    std::uint64_t blockCount;
    GenericDiskDriveDescriptor descriptor;
    std::u16string fileName;
};

} // namespace Tovra::Disk
