#include "tovra/src/core/drivers/Lilo/LiloSectorAddress.h"

#include "Core/Crc32.h"
#include "tovra/src/core/targets/DiskReports/DiskReports.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

namespace Tovra {

namespace {

constexpr std::uint8_t kLinearForm = 0x60;
constexpr std::uint8_t kHighByte = 0x10;

} // namespace

bool isFirstHardDiskAddress(const std::uint8_t* address)
{
    return (address[2] & 0x8F) == 0x80;
}

bool isLinearAddress(const std::uint8_t* address)
{
    return (address[2] & kLinearForm) != 0;
}

unsigned addressCount(const std::uint8_t* address)
{
    return isLinearAddress(address) && (address[2] & kHighByte) != 0 ? 1u : address[4];
}

std::uint64_t GetSectorAddress(const std::uint8_t* address, const ImageDriveRecord& source)
{
    if (isLinearAddress(address)) {
        std::uint64_t sector = address[0] | (std::uint64_t{address[1]} << 8) | (std::uint64_t{address[3]} << 16);
        if ((address[2] & kHighByte) != 0)
            sector |= std::uint64_t{address[4]} << 24;
        return sector;
    }
    const std::uint64_t sectors = source.sectorsPerTrack;
    const std::uint64_t heads = GetHeads(source);
    const std::uint64_t cylinder = address[1] | ((std::uint64_t{address[0]} & 0xC0) << 2);
    const std::uint64_t sector = address[0] & 0x3F;
    const std::uint64_t chs = ((cylinder * heads) + address[3]) * sectors + sector;
    return chs == 0 ? 0 : chs - 1;
}

void PutSectorAddress(std::uint8_t* address, std::uint64_t sector, const ImageDriveRecord& destination)
{
    if (isLinearAddress(address)) {
        address[0] = static_cast<std::uint8_t>(sector);
        address[1] = static_cast<std::uint8_t>(sector >> 8);
        address[3] = static_cast<std::uint8_t>(sector >> 16);
        if ((address[2] & kHighByte) != 0)
            address[4] = static_cast<std::uint8_t>(sector >> 24);
        return;
    }
    const std::uint64_t sectors = destination.sectorsPerTrack;
    const std::uint64_t heads = GetHeads(destination);
    if (sectors == 0 || heads == 0)
        return;
    const std::uint64_t cylinder = sector / sectors / heads;
    address[0] = static_cast<std::uint8_t>(((sector % sectors + 1) & 0x3F) | ((cylinder >> 2) & 0xC0));
    address[1] = static_cast<std::uint8_t>(cylinder);
    address[3] = static_cast<std::uint8_t>((sector / sectors) % heads);
}

std::uint64_t inodeSector(const std::uint32_t* blocks, std::size_t count, std::uint64_t byteOffset,
                          std::uint32_t blockSize)
{
    if (blockSize < 512)
        return 0;
    const std::uint64_t index = byteOffset / blockSize;
    if (index >= count)
        return 0;
    return std::uint64_t{blocks[index]} * (blockSize / 512) + (byteOffset % blockSize) / 512;
}

std::uint64_t inodeSectorContiguous(std::uint32_t firstBlock, std::uint64_t byteOffset, std::uint32_t blockSize)
{
    const std::uint64_t s = byteOffset / 512;
    const std::uint64_t k = blockSize / 512;
    return std::uint64_t{firstBlock} * k + s + (s >= 12 * k ? k : 0);
}

std::uint32_t liloCrc32(const std::uint8_t* data, std::size_t length)
{
    // zlib's CRC complements in and out: from 0xFFFFFFFF, complemented, it is the bare register from 0.
    const std::uint32_t bare = ~Core::crc32(data, length, 0xFFFFFFFFu);
    return (bare >> 24) | ((bare >> 8) & 0xFF00u) | ((bare << 8) & 0xFF0000u) | (bare << 24);
}

int PartitionIndexOfSector(const ImageDriveRecord& record, std::uint64_t sector)
{
    for (std::size_t i = 0; i < record.partitions.size(); ++i) {
        const ImagePartitionRecord& entry = record.partitions[i];
        if (entry.firstSector < 0 || entry.sectorCount <= 0)
            continue;
        const auto first = static_cast<std::uint64_t>(entry.firstSector);
        if (sector >= first && sector - first < static_cast<std::uint64_t>(entry.sectorCount))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace Tovra
