#include "Disk/PartitionNode/Bios/MbrBootFile.h"

namespace Tovra::Disk {

namespace {

MbrFilePathLookup& installedLookup()
{
    static MbrFilePathLookup lookup;
    return lookup;
}

} // namespace

std::u16string getMbrFilePath(BlockDevice& device, bool force)
{
    const MbrFilePathLookup& lookup = installedLookup();
    return lookup ? lookup(device, force) : std::u16string();
}

void installMbrFilePathLookup(MbrFilePathLookup lookup)
{
    installedLookup() = std::move(lookup);
}

} // namespace Tovra::Disk
