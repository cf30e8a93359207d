#include "Disk/StreamDevice/BlockDeviceStream.h"

#include "Core/Exception.h"
#include "Core/Reports/FileStreamInternal.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/CompoundDevice/BlockRangeCheck.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/IoRequest/BlockRangeCallback.h"
#include "Disk/IoRequest/IoRequest.h"

#include <ios>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "BlockDeviceStream";
constexpr std::uint64_t kPreferredBlockCount = 64;

[[noreturn]] void raise(const Core::SourceLocation& location, const char* text)
{
    throw XDiskError(location, std::make_shared<Core::ErrorString>(text));
}

std::shared_ptr<Core::FileStreamInternal<char>> openStream(const std::u16string& fileName, bool forWriting)
{
    const int mode = static_cast<int>(std::ios_base::in | std::ios_base::binary |
                                      (forWriting ? std::ios_base::out : std::ios_base::openmode()));
    auto stream = Core::openFileStreamInternal(ExtLib::ucs2ToNarrow(fileName), mode);
    if (!stream) {
        raise(TOVRA_HERE, "BlockDeviceStream failed to open stream");
    }
    return stream;
}

} // namespace

std::shared_ptr<BlockDeviceStream> BlockDeviceStream::make(const std::u16string& fileName,
                                                           const BlockDeviceStreamGeometry& geometry,
                                                           std::uint64_t firstLba, std::int64_t byteOffset,
                                                           std::uint64_t blockCount, std::int32_t mediaType,
                                                           std::int32_t userInterfaceId)
{
    Core::TraceScope scope(kClassName, "make");
    auto stream = openStream(fileName, false);
    if (blockCount == 0) {
        const std::int64_t size = stream->sizeGet();
        const auto bytesPerSector = static_cast<std::int64_t>(geometry.bytesPerSector);
        // Whole blocks only: a last part shorter than a block is no block.
        const std::int64_t blocks = size < 0 || bytesPerSector <= 0 ? 0 : (size - byteOffset) / bytesPerSector;
        if (blocks <= 0) {
            return nullptr;
        }
        blockCount = static_cast<std::uint64_t>(blocks);
    }
    stream.reset();
    return std::make_shared<BlockDeviceStream>(Corvane::CorvaneMgr::getStaticHandle(), fileName, geometry, firstLba,
                                               byteOffset, blockCount, mediaType, userInterfaceId);
}

BlockDeviceStream::BlockDeviceStream(Corvane::CorvaneMgr& manager, const std::u16string& name,
                                     const BlockDeviceStreamGeometry& geometry, std::uint64_t first,
                                     std::int64_t offset, std::uint64_t blocks, std::int32_t mediaType,
                                     std::int32_t userInterfaceId)
    : BlockDevice(manager), firstLba(first), byteOffset(offset), blockCount(blocks),
      descriptor(static_cast<std::int64_t>(first + blocks), static_cast<std::int64_t>(geometry.bytesPerSector),
                 static_cast<std::int64_t>(geometry.heads), static_cast<std::int64_t>(geometry.sectorsPerTrack),
                 mediaType, userInterfaceId, false, 0, false, "", ""),
      fileName(name)
{
    Core::TraceScope scope(kClassName, "constructor");
}

BlockDeviceStream::~BlockDeviceStream()
{
    Core::TraceScope scope(kClassName, "destructor");
    releaseCache();
}

std::uint64_t BlockDeviceStream::getBytesPerBlock() const
{
    return static_cast<std::uint64_t>(descriptor.getBytesPerSector());
}

std::uint64_t BlockDeviceStream::getBlockCount() const
{
    Core::TraceScope scope(kClassName, "getBlockCount");
    return blockCount;
}

void BlockDeviceStream::handleIoRequest(IoRequest& request)
{
    BlockRangeCheck check(*this);
    request.accept(check);
    request.accept(*this);
}

std::int64_t BlockDeviceStream::position(std::uint64_t block) const
{
    return byteOffset + static_cast<std::int64_t>(block * getBytesPerBlock());
}

bool BlockDeviceStream::handleAbsoluteLbaBlock(IoRequestAbsoluteLbaBlock& request)
{
    request.start += firstLba;
    return true;
}

bool BlockDeviceStream::handleBlockCallback(IoRequestBlockCallback& request)
{
    request.callback->blocksReached(*this, request.start, request.count);
    return true;
}

bool BlockDeviceStream::handleGetChsGeometry(IoRequestGetChsGeometry& request)
{
    request.setGeometry(static_cast<std::uint64_t>(descriptor.getCylinders()),
                        static_cast<std::uint64_t>(descriptor.getHeads()),
                        static_cast<std::uint64_t>(descriptor.getSectorsPerTrack()));
    return true;
}

bool BlockDeviceStream::handleGetExtents(IoRequestGetExtents& request)
{
    request.extents.push_back({&descriptor, request.start + firstLba, request.count});
    return true;
}

bool BlockDeviceStream::handleGetPreferredBlockCount(IoRequestGetPreferredBlockCount& request)
{
    request.blockCount = kPreferredBlockCount;
    return true;
}

bool BlockDeviceStream::handleLock(IoRequestLock& request)
{
    request.locked = true;
    return true;
}

bool BlockDeviceStream::handleRead(IoRequestRead& request)
{
    auto stream = openStream(fileName, false);
    if (position(request.start) < 0) {
        raise(TOVRA_HERE, "BlockDeviceStream Error");
    }
    stream->seekGet(position(request.start));
    const std::uint64_t bytes = request.count * getBytesPerBlock();
    auto* out = static_cast<char*>(request.buffer);
    for (std::uint64_t i = 0; i < bytes; ++i) {
        if (!stream->getChar(out[i])) {
            raise(TOVRA_HERE, "BlockDeviceStream Error");
        }
    }
    return true;
}

bool BlockDeviceStream::handleVerify(IoRequestVerify&)
{
    return true;
}

bool BlockDeviceStream::handleUnlock(IoRequestUnlock& request)
{
    request.setResult(true);
    return true;
}

bool BlockDeviceStream::handleWrite(IoRequestWrite& request)
{
    auto stream = openStream(fileName, true);
    if (position(request.start) < 0) {
        raise(TOVRA_HERE, "BlockDeviceStream Error");
    }
    stream->seekPut(position(request.start));
    const std::uint64_t bytes = request.count * getBytesPerBlock();
    const auto* in = static_cast<const char*>(request.data);
    bool good = true;
    for (std::uint64_t i = 0; i < bytes && good; ++i) {
        good = stream->putChar(in[i]);
    }
    if (!good || !stream->flush()) {
        raise(TOVRA_HERE, "BlockDeviceStream Error");
    }
    return true;
}

bool BlockDeviceStream::handleNativeDiskLayout(IoRequestNativeDiskLayout& request)
{
    request.setResult(false);
    return true;
}

} // namespace Tovra::Disk
