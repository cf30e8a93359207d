// What a new directory is made with: its parent, its first entries' dates
// and times (stored forms), its first clusters or a cluster stream to use.
#pragma once

#include "Filesystem/Fat/CountedPtr.h"
#include "Filesystem/Fat/FatTrueClusterStreamProxy.h"

#include <cstdint>

namespace Tovra::Filesystem {

struct FatNewDirectory {
    bool root = false;
    // 0 when the parent is the root.
    std::uint32_t parentCluster = 0;
    std::uint16_t creationDate = 0;
    std::uint16_t creationTime = 0;
    std::uint8_t creationFineTime = 0;
    std::uint16_t writeDate = 0;
    std::uint16_t writeTime = 0;
    std::uint16_t lastAccessDate = 0;
    // 0 and 1 both give one cluster.
    std::uint32_t clusterCount = 1;
    // Empty: a new cluster stream is made.
    CountedPtr<FatTrueClusterStreamProxy> clusterStream;
};

} // namespace Tovra::Filesystem
