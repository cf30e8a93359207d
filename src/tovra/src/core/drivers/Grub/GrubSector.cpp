#include "tovra/src/core/drivers/Grub/GrubSector.h"

#include "Core/ByteOrder.h"
#include "tovra/src/core/drivers/Ext/ExtStructures.h"

#include <cstring>
#include <limits>

namespace Tovra::Grub {

namespace {

constexpr char kSignature[] = {'G', 'R', 'U', 'B', ' ', '\0'};
constexpr std::size_t kSignatureFirst = 74;
constexpr std::size_t kSignatureLast = 439;
constexpr std::size_t kBootMarkOffset = 510;
constexpr std::uint16_t kBootMark = 0xAA55;

// Each generation's table: the cleared area and the size of one run.
constexpr std::size_t kGrub2TableStart = 464;
constexpr std::size_t kLegacyTableStart = 480;
constexpr std::size_t kGrub2RunBytes = 12;
constexpr std::size_t kLegacyRunBytes = 8;
constexpr int kDirectBlocks = 12;

} // namespace

bool isGrubBootSector(const std::uint8_t* sector)
{
    if (Core::loadLittleEndian16(sector + kBootMarkOffset) != kBootMark)
        return false;
    for (std::size_t at = kSignatureFirst; at <= kSignatureLast; ++at)
        if (std::memcmp(sector + at, kSignature, sizeof kSignature) == 0)
            return true;
    return false;
}

bool isGrub2BootSector(const std::uint8_t* sector)
{
    return Core::loadLittleEndian16(sector + kGrub2LoadAddress) == kGrub2LoadAddressValue;
}

std::uint64_t stageSectorOf(const std::uint8_t* sector, bool grub2)
{
    return grub2 ? Core::loadLittleEndian64(sector + kGrub2StageSector)
                 : Core::loadLittleEndian32(sector + kLegacyStageSector);
}

bool setStageSector(std::uint8_t* sector, bool grub2, std::uint64_t value)
{
    if (grub2) {
        Core::storeLittleEndian64(sector + kGrub2StageSector, value);
        return true;
    }
    if (value > std::numeric_limits<std::uint32_t>::max())
        return false;
    Core::storeLittleEndian32(sector + kLegacyStageSector, static_cast<std::uint32_t>(value));
    return true;
}

bool planBlockLists(bool grub2, bool extents, std::uint64_t first, std::uint64_t stageSectors, std::uint32_t blockSize,
                    BlockLists& lists)
{
    lists = {};
    if (blockSize < 512 || blockSize % 512 != 0 || stageSectors == 0)
        return false;
    const std::uint64_t k = blockSize / 512;
    const std::uint64_t direct = kDirectBlocks * k;
    const std::uint64_t n = stageSectors;
    constexpr std::uint64_t kMostCount = std::numeric_limits<std::uint16_t>::max();
    const std::uint64_t count1 = extents || n < direct ? n - 1 : direct - 1;
    if (count1 > kMostCount)
        return false;
    lists.runs[0] = {first + 1, static_cast<std::uint16_t>(count1), kFirstRunSegment};
    lists.runCount = 1;
    if (!extents && n > direct) {
        // The sectors the indirect block's pointers reach, after it.
        const std::uint64_t indirectReach = static_cast<std::uint64_t>(blockSize / 4) * k;
        const std::uint64_t count2 = n - direct;
        const std::uint64_t segment = 0x800 + 384 * k;
        if (count2 > indirectReach || count2 > kMostCount || segment > kMostCount)
            return false;
        lists.runs[1] = {first + direct + k, static_cast<std::uint16_t>(count2), static_cast<std::uint16_t>(segment)};
        lists.runCount = 2;
    }
    if (!grub2)
        for (int i = 0; i < lists.runCount; ++i)
            if (lists.runs[i].start > std::numeric_limits<std::uint32_t>::max())
                return false;
    return true;
}

void writeBlockLists(std::uint8_t* sector, bool grub2, const BlockLists& lists)
{
    const std::size_t tableStart = grub2 ? kGrub2TableStart : kLegacyTableStart;
    const std::size_t runBytes = grub2 ? kGrub2RunBytes : kLegacyRunBytes;
    const std::size_t firstRun = grub2 ? kGrub2FirstRun : kLegacyFirstRun;
    std::memset(sector + tableStart, 0, kSectorBytes - tableStart);
    for (int i = 0; i < lists.runCount; ++i) {
        std::uint8_t* run = sector + firstRun - runBytes * static_cast<std::size_t>(i);
        const BlockListRun& r = lists.runs[i];
        if (grub2) {
            Core::storeLittleEndian64(run, r.start);
            Core::storeLittleEndian16(run + 8, r.count);
            Core::storeLittleEndian16(run + 10, r.segment);
        } else {
            Core::storeLittleEndian32(run, static_cast<std::uint32_t>(r.start));
            Core::storeLittleEndian16(run + 4, r.count);
            Core::storeLittleEndian16(run + 6, r.segment);
        }
    }
}

std::uint64_t coreImageFirstRunStart(const std::uint8_t* sector)
{
    return Core::loadLittleEndian64(sector + kGrub2FirstRun);
}

void setCoreImageFirstRunStart(std::uint8_t* sector, std::uint64_t start)
{
    Core::storeLittleEndian64(sector + kGrub2FirstRun, start);
}

std::uint64_t stageFirstBlock(const std::uint8_t* blockArea, bool extents, std::uint32_t blockSize,
                              std::uint64_t blocksCount,
                              const std::function<bool(std::uint64_t block, std::uint8_t* buffer)>& readNode)
{
    if (!extents)
        return Core::loadLittleEndian32(blockArea);
    std::uint64_t found = 0;
    Ext::walkExtents(blockArea, blockSize, blocksCount, readNode, [&](const Ext::Extent& extent) {
        if (extent.logical != 0 || extent.length == 0)
            return true;
        found = extent.start;
        return false;
    });
    return found;
}

} // namespace Tovra::Grub
