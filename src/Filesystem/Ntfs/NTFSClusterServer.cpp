#include "Filesystem/Ntfs/NTFSClusterServer.h"

#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSBitmap.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

namespace Tovra::Filesystem {

namespace {
constexpr const char* kClassName = "NTFSClusterServer";
constexpr const char* kSource = "src/Filesystem/NTFSClusterServer";
constexpr std::uint64_t kBitmapFile = 6;
} // namespace

NTFSClusterServer::NTFSClusterServer(NTFSStreamServer* streamServer) : streamServer_(streamServer) {}

NTFSClusterServer::~NTFSClusterServer() = default;

bool NTFSClusterServer::detect()
{
    Core::TraceScope trace(kClassName, "detect");
    file_ = streamServer_->getCollection(kBitmapFile);
    if (!file_)
        return false;
    auto data = file_->getAttribute(0x80, u"");
    if (!data)
        return false;
    auto bitmap = std::make_unique<NTFSBitmap>(data, streamServer_->getFilesystem()->getTotalClusters());
    if (!bitmap->detect())
        return false;
    bitmap_ = std::move(bitmap);
    return true;
}

NTFSClusterServer::Runs NTFSClusterServer::allocate(std::int64_t count, std::int64_t hint)
{
    Core::TraceScope trace(kClassName, "allocate");
    if (!bitmap_ || count < 0)
        throwNTFSUnexpectedError(kSource, __LINE__);
    if (static_cast<std::uint64_t>(count) > bitmap_->getFreeBits())
        throwNTFSDiskFull(kSource, __LINE__, 0);
    Runs runs;
    auto next = static_cast<std::uint64_t>(std::max<std::int64_t>(hint, 0));
    for (auto rest = static_cast<std::uint64_t>(count); rest != 0;) {
        // One run where the whole rest fits, else the next free stretch.
        std::optional<std::uint64_t> start = bitmap_->findContiguousRun(rest, next);
        std::uint64_t length = rest;
        if (!start) {
            start = bitmap_->findContiguousRun(1, next);
            if (!start)
                throwNTFSUnexpectedError(kSource, __LINE__);
            length = 1;
            while (length < rest && !bitmap_->checkAllocated(*start + length))
                ++length;
        }
        bitmap_->allocateContiguousRun(*start, length);
        runs.emplace_back(static_cast<std::int64_t>(*start), static_cast<std::int64_t>(length));
        rest -= length;
        next = *start + length;
    }
    return runs;
}

void NTFSClusterServer::release(std::int64_t lcn, std::int64_t count)
{
    if (!bitmap_ || lcn < 0 || count < 0)
        throwNTFSUnexpectedError(kSource, __LINE__);
    bitmap_->deallocateContiguousRun(static_cast<std::uint64_t>(lcn), static_cast<std::uint64_t>(count));
}

std::uint64_t NTFSClusterServer::getFreeClusters() const
{
    return bitmap_ ? bitmap_->getFreeBits() : 0;
}

bool NTFSClusterServer::flush()
{
    Core::TraceScope trace(kClassName, "flush");
    if (!bitmap_)
        return true;
    const bool bitmapWritten = bitmap_->flush();
    return file_->flush() && bitmapWritten;
}

} // namespace Tovra::Filesystem
