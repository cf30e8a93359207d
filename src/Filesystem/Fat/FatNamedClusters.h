// The first clusters that directory entries name, for a chain to tell a run
// into another file's first cluster from its own clusters.
#pragma once

#include <cstdint>
#include <vector>

namespace Tovra::Filesystem {

class FatNamedClusters {
public:
    virtual ~FatNamedClusters() = default;
    // Every first cluster a file or folder entry names, in no order.
    virtual std::vector<std::uint32_t> getNamedClusters() = 0;
};

} // namespace Tovra::Filesystem
