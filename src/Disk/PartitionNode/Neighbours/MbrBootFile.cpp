#include "Disk/PartitionNode/Neighbours/MbrBootFile.h"

namespace Tovra::Disk {

namespace {

MbrFilePathDouble& installedDouble()
{
    static MbrFilePathDouble paths;
    return paths;
}

} // namespace

std::u16string getMbrFilePath(BlockDevice& device, bool force)
{
    const MbrFilePathDouble& paths = installedDouble();
    return paths ? paths(device, force) : std::u16string();
}

void installMbrFilePathDouble(MbrFilePathDouble paths)
{
    installedDouble() = std::move(paths);
}

} // namespace Tovra::Disk
