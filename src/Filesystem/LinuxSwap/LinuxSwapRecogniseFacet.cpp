#include "Filesystem/LinuxSwap/LinuxSwapRecogniseFacet.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Disk/BlockDevice/BlockDevice.h"

#include <cstring>
#include <vector>

namespace Tovra::Filesystem {

namespace {

constexpr std::uint64_t kPageSizes[] = {2048, 4096, 8192, 16384, 32768};
constexpr std::size_t kSignatureLength = 10;
constexpr std::uint64_t kLabelByte = 1052;
constexpr std::size_t kLabelField = 16;
constexpr std::uint64_t kSmallestBlock = 512;

} // namespace

FilesystemInfoRef LinuxSwapRecogniseFacet::recognise(const VolumeRef& volume)
{
    const Disk::BlockDeviceRef device = volume ? volume->getBlockDevice() : nullptr;
    return device ? recogniseLinuxSwap(*device) : nullptr;
}

FilesystemInfoRef recogniseLinuxSwap(Disk::BlockDevice& device)
{
    Core::TraceScope scope("LinuxSwapRecogniseFacet", "recognise");
    const std::uint64_t blockSize = device.getBytesPerBlock();
    if (blockSize < kSmallestBlock)
        return nullptr;
    std::vector<std::uint8_t> block(blockSize);
    for (std::uint64_t pageSize : kPageSizes) {
        // The signature is the page's last ten bytes, in whichever block
        // they lie: bytes 502 to 511 of the page's last block only with
        // 512-byte blocks.
        const std::uint64_t blocksPerPage = (pageSize + blockSize - 1) / blockSize;
        if (device.getBlockCount() < blocksPerPage)
            return nullptr;
        const std::uint64_t signatureByte = pageSize - kSignatureLength;
        device.read(signatureByte / blockSize, 1, block.data());
        const char* signature = reinterpret_cast<const char*>(block.data() + signatureByte % blockSize);
        if (std::memcmp(signature, "SWAP-SPACE", kSignatureLength) != 0
            && std::memcmp(signature, "SWAPSPACE2", kSignatureLength) != 0)
            continue;

        auto info = std::make_shared<FilesystemInfo>();
        info->formatType = fsfLinuxSwap;
        const std::uint64_t labelBlock = kLabelByte / blockSize;
        const std::size_t labelOffset = static_cast<std::size_t>(kLabelByte % blockSize);
        if (labelBlock < device.getBlockCount() && labelOffset + kLabelField <= blockSize) {
            device.read(labelBlock, 1, block.data());
            const char* label = reinterpret_cast<const char*>(block.data() + labelOffset);
            info->volumeName = ExtLib::narrowToUcs2(std::string(label, strnlen(label, kLabelField - 1)).c_str());
        }
        return info;
    }
    return nullptr;
}

} // namespace Tovra::Filesystem
