#include "Filesystem/Fat/FatRootDirectoryStream.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatReadOnlyEnforcer.h"

#include <algorithm>

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatRootDirectoryStream";

} // namespace

FatRootDirectoryStream::FatRootDirectoryStream(FatBlockServer& blockServer, const std::uint8_t* readOnly,
                                               std::uint64_t firstSector, std::uint64_t sectorCount)
    : blockServer_(blockServer), readOnly_(readOnly), firstSector_(firstSector), sectorCount_(sectorCount),
      blockSize_(static_cast<std::uint32_t>(blockServer.getBytesPerSector()))
{
    Core::TraceScope scope(kClass, "ctor");
}

FatRootDirectoryStream::~FatRootDirectoryStream()
{
    Core::TraceScope scope(kClass, "dtor");
}

std::uint32_t FatRootDirectoryStream::clip(std::uint32_t firstBlock, std::uint32_t count) const
{
    return firstBlock < sectorCount_
               ? static_cast<std::uint32_t>(std::min<std::uint64_t>(count, sectorCount_ - firstBlock))
               : 0;
}

std::uint32_t FatRootDirectoryStream::readAt(std::uint32_t firstBlock, void* buffer, std::uint32_t count,
                                             bool bypassCache)
{
    Core::TraceScope scope(kClass, "readAt");
    const std::uint32_t n = clip(firstBlock, count);
    if (n != 0)
        blockServer_.read(firstSector_ + firstBlock, n, buffer, bypassCache);
    return n;
}

std::uint32_t FatRootDirectoryStream::writeAt(std::uint32_t firstBlock, const void* buffer, std::uint32_t count,
                                              bool bypassCache)
{
    Core::TraceScope scope(kClass, "writeAt");
    FatReadOnlyEnforcer::check(readOnly_);
    const std::uint32_t n = clip(firstBlock, count);
    if (n != 0)
        blockServer_.write(firstSector_ + firstBlock, n, buffer, bypassCache, false);
    return n;
}

} // namespace Tovra::Filesystem
