#include "Filesystem/AltFilesystem/imglib/common/ABlockCache.h"

AByteCache::AByteCache(std::shared_ptr<Tovra::Disk::PartitionNode> volume, std::uint32_t first, std::uint32_t second)
    : mVolume(std::move(volume))
{
    setSizes(first, second);
}

void AByteCache::setSizes(std::uint32_t first, std::uint32_t second)
{
    mSecond = second;
    mFirst = first;
}
