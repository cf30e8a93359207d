// One compression unit's stored clusters decompressed through a volume's
// compression buffer. The input: the number of stored clusters, the unit's
// clusters, the cluster size's shift (9 to 12), then the stored bytes.
#include "Filesystem/Ntfs/NTFSCompressionBuffer.h"

#include <algorithm>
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
    NTFSCompressionBuffer buffer(unitClusters * clusterSize, 512);
    if (reinterpret_cast<std::uintptr_t>(buffer.getRawArea()) % 512 != 0)
        __builtin_trap();
    // The stored clusters exactly: what the input lacks reads as zeros; past
    // them the raw area holds stale bytes that must not be decoded.
    std::memset(buffer.getRawArea(), 0x5A, buffer.getUnitSize());
    const std::size_t storedBytes = std::size_t{stored} * clusterSize;
    std::memset(buffer.getRawArea(), 0, storedBytes);
    std::memcpy(buffer.getRawArea(), data + 3, std::min(storedBytes, size - 3));
    std::uint32_t produced = 0;
    if (buffer.decompress(static_cast<std::uint32_t>(storedBytes), produced) && produced > buffer.getUnitSize())
        __builtin_trap();
    // What decompresses compresses again and back to the same bytes.
    if (produced != 0 && produced <= buffer.getUnitSize()) {
        std::uint32_t packed = 0;
        bool allZero = false;
        buffer.compress(produced, packed, allZero);
        if (packed < produced) {
            const std::vector<std::uint8_t> copy(buffer.getDataArea(), buffer.getDataArea() + produced);
            std::uint32_t again = 0;
            if (!buffer.decompress(packed, again) || again < produced ||
                std::memcmp(copy.data(), buffer.getDataArea(), produced) != 0)
                __builtin_trap();
        }
    }
    return 0;
}
