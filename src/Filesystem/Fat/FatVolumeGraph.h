// The lower objects of one mounted FAT volume, in the order a mount builds
// them; the filesystem object holds them for its life.
#pragma once

#include "Filesystem/Fat/FatBpb.h"
#include "Filesystem/Neutral/Volume.h"

#include <cstdint>
#include <memory>

namespace Tovra::Filesystem {

// Gathers the objects that work on a mounted volume, so that one structure can be passed around.
// The constructor fills in the volume and a copy of the boot sector; the other pointers stay null
// until they are set from outside.
class FatBlockServer;
class FatClusterServer;
class FatTableParser;
class FatTableChunkOwner;
class FatTableChunkManager;
class FatTableSet;
class FatVolumeIntegrity;
class FatEntryClassifier;
class Fat32FreeSpaceMetaData;
class FatFreeClusterServer;
class FatDirectoryStream;
class FatReadOnlyEnforcer;

struct FatVolumeGraph {
    FatVolumeGraph(VolumeRef node, const FatBpb& bootSector) : volume(std::move(node)), bpb(bootSector) {}

    VolumeRef volume;
    FatBpb bpb;
    std::shared_ptr<FatReadOnlyEnforcer> readOnly;
    std::shared_ptr<FatBlockServer> blockServer;
    std::shared_ptr<FatTableParser> parser;
    std::shared_ptr<FatTableChunkOwner> chunkOwner;
    std::shared_ptr<FatTableChunkManager> chunkManager;
    std::shared_ptr<FatTableSet> tableSet;
    std::shared_ptr<FatVolumeIntegrity> integrity;
    std::shared_ptr<FatEntryClassifier> classifier;
    std::shared_ptr<Fat32FreeSpaceMetaData> fsInfo;
    std::shared_ptr<FatFreeClusterServer> freeClusters;
    std::shared_ptr<FatClusterServer> clusterServer;
    std::shared_ptr<FatDirectoryStream> rootRegion;
    // Zero stands for a fixed root region outside the cluster area; the resizer takes any other
    // value as the sign of FAT32.
    std::uint32_t rootCluster = 0;
};

} // namespace Tovra::Filesystem
