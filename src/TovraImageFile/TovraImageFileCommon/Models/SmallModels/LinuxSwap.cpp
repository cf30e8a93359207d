/*
 * Tries the page sizes in turn, reading one device block for each and comparing its tail with the
 * two swap signatures. The first match yields the filesystem information, with the label fetched
 * by a second read at a fixed byte position. Null means that no size matched or that the block
 * size or block count rules the search out.
 */
#include "TovraImageFile/TovraImageFileCommon/Models/SmallModels/LinuxSwap.h"

#include "Core/ExtLib/Ucs2.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"

#include <cstring>
#include <vector>

namespace Tovra {

namespace {

constexpr std::uint64_t kPageSizes[] = {2048, 4096, 8192, 16384, 32768};
constexpr std::size_t kSignatureOffset = 502;
constexpr std::size_t kSignatureLength = 10;
constexpr std::uint64_t kLabelByte = 1052;
constexpr std::size_t kLabelField = 16;

} // namespace

Filesystem::FilesystemInfoRef recogniseLinuxSwap(Disk::BlockDevice& device)
{
    Core::TraceScope scope("LinuxSwapRecogniseFacet", "recognise");
    const std::uint64_t blockSize = device.getBytesPerBlock();
    // The signature and the label must lie inside one block.
    if (blockSize < kSignatureOffset + kSignatureLength || blockSize > kPageSizes[4])
        return nullptr;
    std::vector<std::uint8_t> block(blockSize);
    for (std::uint64_t pageSize : kPageSizes) {
        const std::uint64_t blocksPerPage = pageSize / blockSize;
        if (blocksPerPage == 0)
            continue;
        // The sizes ascend, so a device too small for this page is too small for the later ones as
        // well.
        if (device.getBlockCount() < blocksPerPage)
            return nullptr;
        // With 512-byte blocks and a 4096-byte page this reads block 7, whose bytes 502 to 511 are
        // bytes 4086 to 4095 of the page.
        device.read(blocksPerPage - 1, 1, block.data());
        const char* signature = reinterpret_cast<const char*>(block.data() + kSignatureOffset);
        if (std::memcmp(signature, "SWAP-SPACE", kSignatureLength) != 0
            && std::memcmp(signature, "SWAPSPACE2", kSignatureLength) != 0)
            continue;

        auto info = std::make_shared<Filesystem::FilesystemInfo>();
        info->formatType = Filesystem::fsfLinuxSwap;
        // With 512-byte blocks, byte 1052 lies in block 2 at offset 28.
        const std::uint64_t labelBlock = kLabelByte / blockSize;
        const std::size_t labelOffset = static_cast<std::size_t>(kLabelByte % blockSize);
        // An area whose label cannot be read from one block is still recognised, just without a
        // volume name.
        if (labelBlock < device.getBlockCount() && labelOffset + kLabelField <= blockSize) {
            // Reuses the buffer that signature points into, which is no longer needed.
            device.read(labelBlock, 1, block.data());
            const char* label = reinterpret_cast<const char*>(block.data() + labelOffset);
            info->volumeName = ExtLib::narrowToUcs2(std::string(label, strnlen(label, kLabelField - 1)).c_str());
        }
        return info;
    }
    return nullptr;
}

} // namespace Tovra
