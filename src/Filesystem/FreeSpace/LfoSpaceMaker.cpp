#include "Filesystem/FreeSpace/LfoSpaceMaker.h"

#include "Core/Trace.h"
#include "Filesystem/FreeSpace/DefragFile.h"

namespace Tovra::Filesystem {

namespace {

// The lines count 512-byte sectors whatever the volume's sector size.
std::int64_t megabytes(std::int64_t sectors)
{
    return sectors * 512 / 1048576;
}

ClusterExtent clusters(const ResizeExtent& region, std::uint32_t sectorsPerCluster)
{
    return {0, region.start / sectorsPerCluster, region.length / sectorsPerCluster};
}

} // namespace

LfoSpaceMaker::~LfoSpaceMaker() = default;

bool LfoSpaceMaker::makeSpace(const LfoFilesystemRef& filesystem, std::vector<ResizeExtent>& regions,
                              std::uint32_t sectorsPerCluster, std::uint16_t bytesPerSector)
{
    Core::TraceScope scope("LfoSpaceMaker", "makeSpace");
    if (sectorsPerCluster == 0)
        sectorsPerCluster = 1;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        ResizeExtent& region = regions[i];
        mConsole << "Creating " << megabytes(region.length) << "MB of free space at offset "
                 << megabytes(region.start) << "MB\r" << std::flush;
        const ClusterExtent target = clusters(region, sectorsPerCluster);
        std::vector<ClusterExtent> excluded;
        for (std::size_t j = 0; j < regions.size(); ++j)
            if (j != i)
                excluded.push_back(clusters(regions[j], sectorsPerCluster));
        LfoFilesystemDefragRef defragmenter = filesystem->getDefragger();
        std::u16string name;
        const bool made = defragmenter
                          && DefragFile(filesystem, defragmenter)
                                 .makeSpace(target, excluded, sectorsPerCluster, name, bytesPerSector);
        if (!made) {
            mConsole << "Failed to create " << megabytes(region.length) << "MB of free space at offset "
                     << megabytes(region.start) << "MB\n"
                     << std::flush;
            return false;
        }
        region.name = name;
    }
    mConsole << "\r" << std::flush;
    return true;
}

} // namespace Tovra::Filesystem
