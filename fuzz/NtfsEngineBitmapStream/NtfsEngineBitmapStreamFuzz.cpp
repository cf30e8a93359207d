// Bitmap stream bytes counted for a bitmap size taken from the input's
// first four bytes: the count never exceeds the size nor reads past the
// stream, and agrees with a bit-by-bit count.
#include "Core/ByteOrder.h"
#include "Filesystem/Ntfs/NTFSBitmap.h"

#include <cstddef>
#include <cstdint>

using namespace Tovra::Filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const std::uint64_t bits = Tovra::Core::loadLittleEndian32(data);
    const std::uint8_t* stream = data + 4;
    const std::size_t length = size - 4;
    const std::uint64_t set = NTFSBitmap::countSetBits(stream, length, bits);
    std::uint64_t slow = 0;
    for (std::uint64_t bit = 0; bit < bits && bit / 8 < length; ++bit)
        slow += stream[bit / 8] >> (bit % 8) & 1;
    if (set != slow || set > bits)
        __builtin_trap();
    return 0;
}
