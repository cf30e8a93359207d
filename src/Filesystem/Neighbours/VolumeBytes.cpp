/*
 * Turns a byte range into whole-block reads and cuts the wanted bytes out; on a false return the
 * output is empty.
 */
#include "Filesystem/Neighbours/VolumeBytes.h"

#include <cstring>

namespace Tovra::Filesystem {

bool readVolumeBytes(const VolumeRef& volume, std::uint64_t offset, std::size_t length,
                     std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    Disk::BlockDeviceRef device = volume ? volume->getBlockDevice() : nullptr;
    if (!device || length == 0) {
        return false;
    }
    const std::uint64_t blockSize = device->getBytesPerBlock();
    if (blockSize == 0) {
        return false;
    }
    // With 512-byte blocks, offset 4086 and length 10 give first and last 7, and the slice starts
    // at 4086 - 3584 = 502.
    const std::uint64_t first = offset / blockSize;
    const std::uint64_t last = (offset + length - 1) / blockSize;
    // last falls below first when offset + length wraps around.
    if (last < first || last >= device->getBlockCount()) {
        return false;
    }
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>((last - first + 1) * blockSize));
    device->read(first, last - first + 1, blocks.data());
    bytes.assign(blocks.begin() + static_cast<std::ptrdiff_t>(offset - first * blockSize),
                 blocks.begin() + static_cast<std::ptrdiff_t>(offset - first * blockSize + length));
    return true;
}

} // namespace Tovra::Filesystem
