#include "Disk/VirtualDisk/Vhd/VhdFormat.h"

#include "Core/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Disk {

namespace {
constexpr char kFooterCookie[] = "conectix";
constexpr char kHeaderCookie[] = "cxsparse";
constexpr std::size_t kFooterChecksumOffset = Vhd::kFooterChecksumOffset;
constexpr std::size_t kHeaderChecksumOffset = Vhd::kDynamicHeaderChecksumOffset;
} // namespace

std::uint32_t vhdChecksum(const std::uint8_t* data, std::size_t size, std::size_t checksumOffset) noexcept
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (i < checksumOffset || i >= checksumOffset + 4)
            sum += data[i];
    }
    return ~sum;
}

VhdParseResult parseVhdFooter(const std::uint8_t* p, VhdFooter& f) noexcept
{
    if (std::memcmp(p, kFooterCookie, 8) != 0)
        return VhdParseResult::badCookie;
    f.features = Core::loadBigEndian32(p + 8);
    f.formatVersion = Core::loadBigEndian32(p + 12);
    f.dataOffset = Core::loadBigEndian64(p + 16);
    f.timestamp = Core::loadBigEndian32(p + 24);
    std::memcpy(f.creatorApplication.data(), p + 28, 4);
    f.creatorVersion = Core::loadBigEndian32(p + 32);
    f.creatorHostOs = Core::loadBigEndian32(p + 36);
    f.originalSize = Core::loadBigEndian64(p + 40);
    f.currentSize = Core::loadBigEndian64(p + 48);
    f.geometry.cylinders = Core::loadBigEndian16(p + 56);
    f.geometry.heads = p[58];
    f.geometry.sectorsPerTrack = p[59];
    f.diskType = Core::loadBigEndian32(p + 60);
    f.checksum = Core::loadBigEndian32(p + 64);
    std::memcpy(f.uniqueId.data(), p + 68, 16);
    f.savedState = p[84];
    if (f.checksum != vhdChecksum(p, Vhd::kFooterSize, kFooterChecksumOffset))
        return VhdParseResult::badChecksum;
    return VhdParseResult::ok;
}

void formatVhdFooter(const VhdFooter& f, std::uint8_t* p) noexcept
{
    std::memset(p, 0, Vhd::kFooterSize);
    std::memcpy(p, kFooterCookie, 8);
    Core::storeBigEndian32(p + 8, f.features);
    Core::storeBigEndian32(p + 12, f.formatVersion);
    Core::storeBigEndian64(p + 16, f.dataOffset);
    Core::storeBigEndian32(p + 24, f.timestamp);
    std::memcpy(p + 28, f.creatorApplication.data(), 4);
    Core::storeBigEndian32(p + 32, f.creatorVersion);
    Core::storeBigEndian32(p + 36, f.creatorHostOs);
    Core::storeBigEndian64(p + 40, f.originalSize);
    Core::storeBigEndian64(p + 48, f.currentSize);
    Core::storeBigEndian16(p + 56, f.geometry.cylinders);
    p[58] = f.geometry.heads;
    p[59] = f.geometry.sectorsPerTrack;
    Core::storeBigEndian32(p + 60, f.diskType);
    std::memcpy(p + 68, f.uniqueId.data(), 16);
    p[84] = f.savedState;
    Core::storeBigEndian32(p + 64, vhdChecksum(p, Vhd::kFooterSize, kFooterChecksumOffset));
}

VhdParseResult parseVhdDynamicHeader(const std::uint8_t* p, VhdDynamicHeader& h) noexcept
{
    if (std::memcmp(p, kHeaderCookie, 8) != 0)
        return VhdParseResult::badCookie;
    h.dataOffset = Core::loadBigEndian64(p + 8);
    h.tableOffset = Core::loadBigEndian64(p + 16);
    h.headerVersion = Core::loadBigEndian32(p + 24);
    h.maxTableEntries = Core::loadBigEndian32(p + 28);
    h.blockSize = Core::loadBigEndian32(p + 32);
    h.checksum = Core::loadBigEndian32(p + 36);
    if (h.checksum != vhdChecksum(p, Vhd::kDynamicHeaderSize, kHeaderChecksumOffset))
        return VhdParseResult::badChecksum;
    return VhdParseResult::ok;
}

void formatVhdDynamicHeader(const VhdDynamicHeader& h, std::uint8_t* p) noexcept
{
    std::memset(p, 0, Vhd::kDynamicHeaderSize);
    std::memcpy(p, kHeaderCookie, 8);
    Core::storeBigEndian64(p + 8, h.dataOffset);
    Core::storeBigEndian64(p + 16, h.tableOffset);
    Core::storeBigEndian32(p + 24, h.headerVersion);
    Core::storeBigEndian32(p + 28, h.maxTableEntries);
    Core::storeBigEndian32(p + 32, h.blockSize);
    Core::storeBigEndian32(p + 36, vhdChecksum(p, Vhd::kDynamicHeaderSize, kHeaderChecksumOffset));
}

VhdGeometry vhdGeometryFor(std::uint64_t totalSectors) noexcept
{
    std::uint64_t sectors = std::min(totalSectors, Vhd::kMaxGeometrySectors);
    std::uint64_t perTrack = 0;
    std::uint64_t heads = 0;
    std::uint64_t cylinderTimesHeads = 0;
    if (sectors >= 65535ull * 16 * 63) {
        perTrack = 255;
        heads = 16;
        cylinderTimesHeads = sectors / perTrack;
    } else {
        perTrack = 17;
        cylinderTimesHeads = sectors / perTrack;
        heads = std::max<std::uint64_t>((cylinderTimesHeads + 1023) / 1024, 4);
        if (cylinderTimesHeads >= heads * 1024 || heads > 16) {
            perTrack = 31;
            heads = 16;
            cylinderTimesHeads = sectors / perTrack;
        }
        if (cylinderTimesHeads >= heads * 1024) {
            perTrack = 63;
            heads = 16;
            cylinderTimesHeads = sectors / perTrack;
        }
    }
    VhdGeometry g;
    g.cylinders = static_cast<std::uint16_t>(std::min<std::uint64_t>(cylinderTimesHeads / heads, 65535));
    g.heads = static_cast<std::uint8_t>(heads);
    g.sectorsPerTrack = static_cast<std::uint8_t>(perTrack);
    return g;
}

std::uint64_t vhdBitmapBytes(std::uint32_t blockSize) noexcept
{
    const std::uint64_t bits = blockSize / Vhd::kSectorSize;
    const std::uint64_t bytes = (bits + 7) / 8;
    return (bytes + Vhd::kSectorSize - 1) / Vhd::kSectorSize * Vhd::kSectorSize;
}

} // namespace Tovra::Disk
