#include "Filesystem/BlockDevice/BlockDeviceFile.h"

#include "Core/Trace.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/IoRequest/BlockRangeCallback.h"
#include "Disk/IoRequest/IoRequest.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "BlockDeviceFile";
constexpr std::uint64_t kPreferredBlockCount = 64;

std::int64_t derivedBlockCount(const LfoStreamRef& stream, std::int64_t byteOffset, std::uint64_t bytesPerSector)
{
    const std::int64_t length = stream->getLength();
    if (bytesPerSector == 0 || length <= byteOffset) {
        return 0;
    }
    return (length - byteOffset) / static_cast<std::int64_t>(bytesPerSector);
}

[[noreturn]] void streamFailed(const char* text)
{
    throw Disk::XDiskError(Core::SourceLocation("Filesystem/BlockDeviceFile", __LINE__),
                           std::make_shared<Core::ErrorString>(text));
}

} // namespace

BlockDeviceFile::BlockDeviceFile(Corvane::CorvaneMgr& manager, LfoStreamRef stream,
                                 const BlockDeviceFileGeometry& geometry, std::uint64_t baseBlock,
                                 std::int64_t byteOffset, std::int64_t blockCount, std::int32_t mediaType,
                                 std::int32_t driveKind)
    : BlockDevice(manager), mStream(std::move(stream)), mBaseBlock(baseBlock), mByteOffset(byteOffset),
      mBlockCount(blockCount > 0 ? blockCount : derivedBlockCount(mStream, byteOffset, geometry.bytesPerSector)),
      mDescriptor(static_cast<std::int64_t>(baseBlock) + mBlockCount, static_cast<std::int64_t>(geometry.bytesPerSector),
                  static_cast<std::int64_t>(geometry.heads), static_cast<std::int64_t>(geometry.sectorsPerTrack),
                  mediaType, driveKind, false, 0, false, std::string(), std::string())
{
    Core::TraceScope scope(kClassName, "constructor");
}

BlockDeviceFile::~BlockDeviceFile()
{
    Core::TraceScope scope(kClassName, "destructor");
    try {
        flushCache(0, -1);
    } catch (const Core::GeneralException&) {
        // A destructor reports nothing; the cache logs what it loses.
    }
}

std::uint64_t BlockDeviceFile::getBytesPerBlock() const
{
    return static_cast<std::uint64_t>(mDescriptor.getBytesPerSector());
}

std::uint64_t BlockDeviceFile::getBlockCount() const
{
    return static_cast<std::uint64_t>(mBlockCount);
}

void BlockDeviceFile::handleIoRequest(Disk::IoRequest& request)
{
    request.accept(*this);
}

bool BlockDeviceFile::handleAbsoluteLbaBlock(Disk::IoRequestAbsoluteLbaBlock& request)
{
    request.start += mBaseBlock;
    return true;
}

bool BlockDeviceFile::handleBlockCallback(Disk::IoRequestBlockCallback& request)
{
    request.callback->blocksReached(*this, request.start, request.count);
    return true;
}

bool BlockDeviceFile::handleGetChsGeometry(Disk::IoRequestGetChsGeometry& request)
{
    const auto heads = static_cast<std::uint64_t>(mDescriptor.getHeads());
    const auto sectors = static_cast<std::uint64_t>(mDescriptor.getSectorsPerTrack());
    // No cylinders without a track geometry.
    const std::uint64_t cylinders =
        heads == 0 || sectors == 0 ? 0 : static_cast<std::uint64_t>(mDescriptor.getTotalSectors()) / (heads * sectors);
    request.setGeometry(cylinders, heads, sectors);
    return true;
}

bool BlockDeviceFile::handleGetExtents(Disk::IoRequestGetExtents& request)
{
    request.extents.push_back(Disk::DiskExtent{&mDescriptor, mBaseBlock + request.start, request.count});
    return true;
}

bool BlockDeviceFile::handleGetPreferredBlockCount(Disk::IoRequestGetPreferredBlockCount& request)
{
    request.blockCount = kPreferredBlockCount;
    return true;
}

bool BlockDeviceFile::handleLock(Disk::IoRequestLock& request)
{
    request.locked = true;
    return true;
}

bool BlockDeviceFile::handleRead(Disk::IoRequestRead& request)
{
    const auto bytes = static_cast<std::int64_t>(request.count * getBytesPerBlock());
    mStream->setPos(static_cast<std::int64_t>(request.start * getBytesPerBlock()) + mByteOffset);
    if (mStream->read(request.buffer, bytes) < bytes) {
        streamFailed("Read stream failed");
    }
    return true;
}

bool BlockDeviceFile::handleVerify(Disk::IoRequestVerify&)
{
    return true;
}

bool BlockDeviceFile::handleUnlock(Disk::IoRequestUnlock& request)
{
    request.unlocked = true;
    return true;
}

bool BlockDeviceFile::handleWrite(Disk::IoRequestWrite& request)
{
    const auto bytes = static_cast<std::int64_t>(request.count * getBytesPerBlock());
    mStream->setPos(static_cast<std::int64_t>(request.start * getBytesPerBlock()) + mByteOffset);
    if (mStream->write(request.data, bytes) < bytes) {
        streamFailed("Write stream failed");
    }
    return true;
}

bool BlockDeviceFile::handleDiskDrive(Disk::IoRequestDiskDrive& request)
{
    request.drive = &mDescriptor;
    return true;
}

bool BlockDeviceFile::handleNativeDiskLayout(Disk::IoRequestNativeDiskLayout& request)
{
    request.result = false;
    return true;
}

} // namespace Tovra::Filesystem
