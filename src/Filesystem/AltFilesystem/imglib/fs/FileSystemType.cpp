/*
 * Classifies a volume by looking for signatures at fixed offsets in its first 66560 bytes and
 * turns type numbers into names. detectFileSystemType fills a zeroed buffer from the disk and
 * hands it to classifyBootSectors, which tests the kinds the hint allows and returns at the first
 * match. No state is kept between calls.
 */
#include "Filesystem/AltFilesystem/imglib/fs/FileSystemType.h"

#include "Core/ByteOrder.h"
#include "Filesystem/AltFilesystem/imglib/common/ABuffer.h"
#include "Filesystem/AltFilesystem/imglib/common/Disk.h"

#include <algorithm>
#include <cstring>

namespace {

using Tovra::Core::loadLittleEndian32;
using Tovra::Core::loadLittleEndian64;

bool at(const std::uint8_t* bytes, std::uint32_t offset, const char* text)
{
    return std::memcmp(bytes + offset, text, std::strlen(text)) == 0;
}

bool isNtfs(const std::uint8_t* b)
{
    if (!at(b, 3, "NTFS    ")) {
        return false;
    }
    const std::uint32_t c = b[13];
    const std::uint32_t m = b[64];
    const std::uint32_t x = b[68];
    // Up to the limit the product decides, so 1 * 2 and 2 * 1 both pass; with c above 2 only the
    // byte 0xF6 passes. The index size follows the same pattern with 8 and 0xF4.
    const bool recordSize = c <= 2 ? c * m == 2 : m == 0xF6;
    const bool indexSize = c <= 8 ? c * x == 8 : x == 0xF4;
    return recordSize && indexSize;
}

bool isLvm2(const std::uint8_t* b)
{
    for (std::uint32_t i = 1; i <= 4; ++i) {
        const std::uint8_t* unit = b + 512 * i;
        // The label stores its own sector number, so a copy of it lying in another sector does not
        // match.
        if (at(unit, 0, "LABELONE") && loadLittleEndian64(unit + 8) == i && at(unit, 24, "LVM2 001")) {
            return true;
        }
    }
    return false;
}

} // namespace

std::uint32_t classifyBootSectors(const std::uint8_t* b, std::uint32_t hint)
{
    if (hint == kHintAny || hint == kHintWindows) {
        if (isNtfs(b)) {
            return kTypeNtfs;
        }
        if (at(b, 54, "FAT12   ")) {
            return kTypeFat12;
        }
        if (at(b, 54, "FAT16   ")) {
            return kTypeFat16;
        }
        if (at(b, 82, "FAT32   ")) {
            return kTypeFat32;
        }
        if (at(b, 0, "OVLM")) {
            return kTypeEwf;
        }
    }
    if (hint == kHintAny || hint == kHintLinux) {
        if (loadLittleEndian32(b + 1024) == 1 && (at(b, 4086, "SWAPSPACE2") || at(b, 16374, "SWAPSPACE2"))) {
            return kTypeLinuxSwap;
        }
        if (at(b, 4086, "SWAP-SPACE") || at(b, 16374, "SWAP-SPACE")) {
            return kTypeLinuxSwap;
        }
        // LVM2 is tested before the ext magic, so a labelled volume comes back as raw even if
        // bytes 1080 and 1081 match as well.
        if (isLvm2(b)) {
            return kTypeRaw;
        }
        if (b[1080] == 0x53 && b[1081] == 0xEF) {
            return (b[1116] & 0x04) != 0 ? kTypeExt3 : kTypeExt2;
        }
        if (at(b, 65588, "ReIsEr2Fs")) {
            return kTypeReiser;
        }
    }
    return hint == kHintNone ? kTypeMsReserved : kTypeRaw;
}

std::uint32_t detectFileSystemType(Disk* disk, std::uint64_t startSector, std::uint32_t hint)
{
    if (disk == nullptr) {
        return kTypeNative;
    }
    const std::uint32_t sectorSize = disk->getSectorSize();
    // A volume shorter than 130 sectors reads as zeros past its end.
    const std::uint64_t total = disk->getSectorCount();
    // A start at or past the end gives 0, which also keeps the subtraction from wrapping.
    const std::uint64_t count = total > startSector ? std::min<std::uint64_t>(130, total - startSector) : 0;
    // The minimum matters for sectors below 512 bytes, because the classification reads up to byte
    // 65596 whatever the sector size is.
    ABuffer buffer(std::max(130 * sectorSize, kBootSectorBytes));
    std::memset(buffer.data(), 0, buffer.size());
    if (count != 0) {
        disk->readSectors(startSector, static_cast<std::uint32_t>(count), buffer.data());
    }
    return classifyBootSectors(buffer.data(), hint);
}

const char* getFileSystemTypeName(std::uint32_t type)
{
    struct Name {
        std::uint32_t type;
        const char* name;
    };
    static constexpr Name kNames[] = {
        {0, "Raw"},           {1, "Native"},        {2, "FAT"},          {3, "FAT12"},       {4, "FAT16"},
        {5, "FAT32"},         {6, "NTFS"},          {7, "Linux Swap"},   {8, "Ext2"},        {9, "Ext3"},
        {10, "Reiser"},       {11, "EWF"},          {10000, "Extended"}, {20000, "Hidden KS"}, {20001, "Embedded KS"},
        {20002, "Recovery"},  {20009, "APM Reserved"}, {20010, "OEM"},   {20011, "EFI System"}, {20012, "MS Reserved"},
        {21001, "Automation"}, {21002, "Recovery"},
    };
    for (const Name& name : kNames) {
        if (name.type == type) {
            return name.name;
        }
    }
    // Numbers 21001 and 21002 have already been found in the table; the rest of the range shares
    // one name.
    return type >= 21003 && type <= 21255 ? "Halvord" : nullptr;
}
