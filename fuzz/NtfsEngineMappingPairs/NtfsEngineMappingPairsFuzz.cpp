// Mapping pairs decoded into a run list, encoded back and compared.
#include "Core/Exception.h"
#include "Filesystem/Ntfs/NTFSExtentList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Tovra::Filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The limit also keeps the size within the 16 bits it is cast to below.
    if (size > 4096)
        return 0;
    NTFSExtentList list(nullptr, 0);
    if (!list.decodeAndLoadExtentsFromMappingPairsArray(data, static_cast<std::uint16_t>(size)))
        return 0;
    // The buffer has exactly the size the list reports, so an encoding that does not fit it
    // aborts.
    std::vector<std::uint8_t> encoded(list.getMappingPairsSize());
    if (!list.encodeAndSaveExtentsToMappingPairsArray(encoded.data(), static_cast<std::uint16_t>(encoded.size())))
        std::abort();
    NTFSExtentList again(nullptr, 0);
    // The encoded bytes must decode again to as many extents and the same encoded size; they are
    // not compared with the input.
    if (!again.decodeAndLoadExtentsFromMappingPairsArray(encoded.data(), static_cast<std::uint16_t>(encoded.size()))
        || again.getExtentCount() != list.getExtentCount() || again.getMappingPairsSize() != encoded.size())
        std::abort();
    return 0;
}
