// One compression unit expanded from its stored clusters. The input: the
// number of stored clusters, the unit's clusters, the cluster size's shift
// (9 to 12), then the stored bytes.
#include "Filesystem/Ntfs/NTFSCompressedAttribute.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace Tovra::Filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::uint32_t unitClusters = std::max<std::uint32_t>(1, data[1] & 0x1F);
    const std::uint32_t stored = std::min<std::uint32_t>(data[0], unitClusters);
    const std::uint32_t clusterSize = 1u << (9 + data[2] % 4);
    // The stored clusters exactly: what the input lacks reads as zeros.
    std::vector<std::uint8_t> clusters(std::size_t{stored} * clusterSize);
    if (!clusters.empty() && size > 3)
        std::memcpy(clusters.data(), data + 3, std::min(clusters.size(), size - 3));
    std::vector<std::uint8_t> unit(std::size_t{unitClusters} * clusterSize, 0xCC);
    if (NTFSCompressedAttribute::expandUnit(clusters.data(), stored, unitClusters, clusterSize, unit.data()) &&
        stored == 0) {
        for (std::uint8_t b : unit)
            if (b != 0)
                __builtin_trap();
    }
    return 0;
}
