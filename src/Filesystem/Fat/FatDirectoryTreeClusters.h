// The first clusters named by the file and folder entries of a mounted
// volume's whole directory tree, read through its open directory records.
#pragma once

#include "Filesystem/Fat/FatNamedClusters.h"

#include <cstdint>
#include <vector>

namespace Tovra::Filesystem {

class FatDirectoryEntryStreamServer;
class FatEntryClassifier;

class FatDirectoryTreeClusters : public FatNamedClusters {
public:
    // rootCluster 0: the FAT12/16 root region.
    FatDirectoryTreeClusters(FatDirectoryEntryStreamServer& entryStreams, const FatEntryClassifier& classifier,
                             std::uint32_t rootCluster);

    // A folder whose records cannot be read names nothing.
    std::vector<std::uint32_t> getNamedClusters() override;

private:
    FatDirectoryEntryStreamServer* entryStreams_;
    const FatEntryClassifier* classifier_;
    std::uint32_t rootCluster_;
};

} // namespace Tovra::Filesystem
