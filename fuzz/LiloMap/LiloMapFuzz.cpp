// A LILO map and boot sector as the repair meets them on a restored disk,
// hostile: the input's first byte picks the version and whether a message
// was found, the next 512 bytes are the boot sector, the rest the map,
// laid out contiguously (its indirect block after the twelfth block) on a
// sparse memory disk. The map's sections, descriptors, sector lists,
// message and second stage are rewritten for a kernel and an initrd of
// their own blocks and an "other" entry, then the boot sector is fixed
// up. Every transfer stays on the disk's sectors. The seeds are the maps
// and boot sectors of each version that the repair tests lay out.
#include "Core/ByteOrder.h"
#include "Support/QuietEngine.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Lilo/LiloClass.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace Tovra;

constexpr std::uint64_t kPartitionStart = 2048;
constexpr std::uint64_t kPartitionSectors = 40000;
constexpr std::uint32_t kMapBlock = 100;
constexpr std::uint32_t kKernelBlock = 1000;
constexpr std::uint32_t kBlockSize = 1024;

class MemoryDisk {
public:
    bool access(bool write, std::uint64_t sector, std::uint64_t count, std::uint8_t* buffer)
    {
        if (sector + count > kPartitionStart + kPartitionSectors)
            return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::array<std::uint8_t, 512>& bytes = sectors_[sector + i];
            if (write)
                std::memcpy(bytes.data(), buffer + i * 512, 512);
            else
                std::memcpy(buffer + i * 512, bytes.data(), 512);
        }
        return true;
    }
    void put(std::uint64_t sector, const std::uint8_t* data, std::size_t n)
    {
        std::array<std::uint8_t, 512>& bytes = sectors_[sector];
        std::memcpy(bytes.data(), data, n);
    }
    // The block's pointers first, next, ... (an indirect block).
    void pointers(std::uint32_t block, std::uint32_t first)
    {
        std::uint8_t bytes[kBlockSize];
        for (std::uint32_t i = 0; i < kBlockSize / 4; ++i)
            Core::storeLittleEndian32(bytes + 4 * i, first + i);
        put(kPartitionStart + std::uint64_t{block} * 2, bytes, 512);
        put(kPartitionStart + std::uint64_t{block} * 2 + 1, bytes + 512, 512);
    }

private:
    std::map<std::uint64_t, std::array<std::uint8_t, 512>> sectors_;
};

std::shared_ptr<LiloClass> make(int version, ClonePoint& source, ClonePoint& destination, const std::uint8_t* boot)
{
    switch (version % 5) {
    case 0:
        return std::make_shared<LiloClass_Pre_22>(source, destination, 1, boot);
    case 1:
        return std::make_shared<LiloClass_22_0>(source, destination, 1, boot);
    case 2:
        return std::make_shared<LiloClass_22_3>(source, destination, 1, boot);
    case 3:
        return std::make_shared<LiloClass_22_5>(source, destination, 1, boot);
    default:
        return std::make_shared<LiloClass_22_5_x>(source, destination, 1, boot);
    }
}

// Pointers of a file laid out from first on, its indirect blocks after the
// twelfth block and after the single indirect part.
LiloBlocks contiguous(std::uint32_t first)
{
    LiloBlocks blocks{};
    for (std::uint32_t i = 0; i < 12; ++i)
        blocks[i] = first + i;
    blocks[12] = first + 12;
    blocks[13] = first + 13 + kBlockSize / 4;
    return blocks;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::quietEngine();
    if (size < 513 || size > 513 + 600 * 512)
        return 0;
    ClonePoint source;
    ClonePoint destination;
    for (ClonePoint* point : {&source, &destination}) {
        ImageDriveRecord& record = point->getDriveRecord();
        record.heads = 255;
        record.sectorsPerTrack = 63;
        record.partitions.resize(3);
        record.partitions[0].firstSector = point == &source ? 63 : static_cast<std::int64_t>(kPartitionStart);
        record.partitions[0].sectorCount = static_cast<std::int64_t>(kPartitionSectors);
        record.partitions[1].firstSector = 50000;
        record.partitions[2].firstSector = 60000;
        record.partitions[2].extended = true;
    }
    const std::shared_ptr<LiloClass> lilo = make(data[0] & 0x7, source, destination, data + 1);
    MemoryDisk disk;
    lilo->sectorAccess = [&disk](bool write, std::uint64_t sector, std::uint64_t count, std::uint8_t* buffer) {
        return disk.access(write, sector, count, buffer);
    };
    // The map at its contiguous place, a hole for its indirect block.
    const std::uint8_t* map = data + 513;
    const std::size_t mapBytes = size - 513;
    for (std::size_t j = 0; j * 512 < mapBytes; ++j) {
        const std::uint64_t position = j < 24 ? j : j + 2;
        disk.put(kPartitionStart + kMapBlock * 2 + position, map + j * 512,
                 std::min<std::size_t>(512, mapBytes - j * 512));
    }
    disk.pointers(kMapBlock + 12, kMapBlock + 13);
    disk.pointers(kKernelBlock + 12, kKernelBlock + 13);
    disk.pointers(kKernelBlock + 13 + kBlockSize / 4, kKernelBlock + 14 + kBlockSize / 4);
    lilo->blockSize = kBlockSize;
    lilo->k = 2;
    lilo->mapBlocks = contiguous(kMapBlock);
    lilo->mapSize = static_cast<std::uint32_t>(mapBytes);
    lilo->bootFileBlocks = contiguous(3000);
    lilo->bootFileSize = 2048;
    lilo->messageFound = (data[0] & 0x8) != 0;
    lilo->messageBlocks = contiguous(3100);
    lilo->messageSize = data[0] & 0xF0u;
    lilo->writtenPartitionStart = kPartitionStart;
    lilo->parseConfiguration("default=second\nimage=/boot/vmlinuz\nlabel=linux\ninitrd=/boot/initrd\n"
                             "image=/boot/vmlinuz\nlabel=second\nother=/dev/hda2\nlabel=dos\n",
                             [](const std::string& path, LiloBlocks& blocks, std::uint32_t& bytes) {
                                 blocks = contiguous(path == "/boot/vmlinuz" ? kKernelBlock : 2000);
                                 bytes = 300 * kBlockSize;
                                 return true;
                             });
    try {
        lilo->rewriteMap(true);
        lilo->Fixup();
    } catch (const GError&) {
    }
    return 0;
}
