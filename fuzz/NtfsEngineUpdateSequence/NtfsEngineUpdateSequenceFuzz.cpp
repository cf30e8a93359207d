// The update sequence of a multi-sector structure of any size, unpacked
// only when its array and strides lie within it.
#include "Filesystem/Ntfs/NTFSUpdateSequenceArray.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8 || size > 65536)
        return 0;
    std::vector<std::uint8_t> block(data, data + size);
    Tovra::Filesystem::NTFSUpdateSequenceArray sequence(block.data());
    if (sequence.isWithin(static_cast<std::uint32_t>(size)) && sequence.unpack())
        sequence.pack();
    return 0;
}
