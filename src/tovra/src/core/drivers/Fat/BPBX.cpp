#include "tovra/src/core/drivers/Fat/BPBX.h"

#include "Core/ByteOrder.h"
#include "Core/Reports/FindBytes.h"
#include "Filesystem/Fat/FatBpb.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace Tovra {

namespace {

bool contains(const std::uint8_t* sector, std::string_view text)
{
    return Core::FindBytes(0, sector, static_cast<int>(kBootSectorSize),
                           reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()))
           >= 0;
}

// Drive number to file-system type: 26 bytes from at.
void getExtended(BPBX& b, const std::uint8_t* s, std::size_t at)
{
    b.driveNumber = s[at];
    b.reservedByte = s[at + 1];
    b.bootSignature = s[at + 2];
    b.volumeId = Core::loadLittleEndian32(s + at + 3);
    std::memcpy(b.volumeLabel, s + at + 7, 11);
    b.volumeLabel[11] = 0;
    std::memcpy(b.fileSystemType, s + at + 18, 8);
}

void putExtended(const BPBX& b, std::uint8_t* s, std::size_t at)
{
    s[at] = b.driveNumber;
    s[at + 1] = b.reservedByte;
    s[at + 2] = b.bootSignature;
    Core::storeLittleEndian32(s + at + 3, b.volumeId);
    std::memcpy(s + at + 7, b.volumeLabel, 11);
    std::memcpy(s + at + 18, b.fileSystemType, 8);
}

void putCommon(const BPBX& b, std::uint8_t* s)
{
    Core::storeLittleEndian16(s + 11, b.bytesPerSector);
    s[13] = static_cast<std::uint8_t>(b.sectorsPerCluster);
    Core::storeLittleEndian16(s + 14, b.reservedSectors);
    s[16] = static_cast<std::uint8_t>(b.numberOfFats);
    Core::storeLittleEndian16(s + 17, b.rootEntries);
    s[21] = b.mediaDescriptor;
    Core::storeLittleEndian16(s + 24, b.sectorsPerTrack);
    Core::storeLittleEndian16(s + 26, b.heads);
    Core::storeLittleEndian32(s + 28, b.hiddenSectors);
}

} // namespace

bool isNtfsBootSector(const std::uint8_t* s)
{
    static const char kNtfs[] = "NTFS";
    for (int i = 0; i < 4; ++i)
        if (std::toupper(s[3 + i]) != kNtfs[i])
            return false;
    return true;
}

bool isFatBootSectorOfKind(const std::uint8_t* s, bool fat32)
{
    const Filesystem::FatBpb bpb(s);
    if (isNtfsBootSector(s) || !bpb.isFat(0, true))
        return false;
    return (bpb.getSectorsPerFat16() == 0 && bpb.getRootEntries() == 0) == fat32;
}

bool namesNtLoader(const std::uint8_t* s)
{
    return contains(s, "NTLDR") || contains(s, "CMLDR");
}

void GetBPBX(BPBX& b, const std::uint8_t* s)
{
    b = BPBX{};
    b.bytesPerSector = Core::loadLittleEndian16(s + 11);
    b.sectorsPerCluster = s[13];
    b.reservedSectors = Core::loadLittleEndian16(s + 14);
    b.numberOfFats = s[16];
    b.rootEntries = Core::loadLittleEndian16(s + 17);
    b.mediaDescriptor = s[21];
    b.sectorsPerTrack = Core::loadLittleEndian16(s + 24);
    b.heads = Core::loadLittleEndian16(s + 26);
    b.hiddenSectors = Core::loadLittleEndian32(s + 28);
    b.totalSectors =
        Core::loadLittleEndian16(s + 19) != 0 ? Core::loadLittleEndian16(s + 19) : Core::loadLittleEndian32(s + 32);

    const bool fat32 = s[16] != 0 && Core::loadLittleEndian16(s + 22) == 0 && s[38] != 0x80;
    if (fat32) {
        b.isFat32 = 1;
        b.sectorsPerFat = Core::loadLittleEndian32(s + 36);
        b.extFlags = Core::loadLittleEndian16(s + 40);
        b.fsVersion = Core::loadLittleEndian16(s + 42);
        b.rootCluster = Core::loadLittleEndian32(s + 44);
        b.fsInfoSector = Core::loadLittleEndian16(s + 48);
        b.backupBootSector = Core::loadLittleEndian16(s + 50);
        std::memcpy(b.reserved, s + 52, 12);
        getExtended(b, s, 64);
    } else {
        b.sectorsPerFat = Core::loadLittleEndian16(s + 22);
        getExtended(b, s, 36);
        b.ntLoader = (s[13] > 64 || namesNtLoader(s)) ? 1 : 0;
    }
}

void PutBPB16(const BPBX& b, std::uint8_t* s)
{
    putCommon(b, s);
    if (b.totalSectors <= 0xFFFF) {
        Core::storeLittleEndian16(s + 19, static_cast<std::uint16_t>(b.totalSectors));
        Core::storeLittleEndian32(s + 32, 0);
    } else {
        Core::storeLittleEndian16(s + 19, 0);
        Core::storeLittleEndian32(s + 32, b.totalSectors);
    }
    Core::storeLittleEndian16(s + 22, static_cast<std::uint16_t>(b.sectorsPerFat));
    putExtended(b, s, 36);
}

void PutBPB32(const BPBX& b, std::uint8_t* s)
{
    putCommon(b, s);
    Core::storeLittleEndian16(s + 19, 0);
    Core::storeLittleEndian16(s + 22, 0);
    Core::storeLittleEndian32(s + 32, b.totalSectors);
    Core::storeLittleEndian32(s + 36, b.sectorsPerFat);
    Core::storeLittleEndian16(s + 40, b.extFlags);
    Core::storeLittleEndian16(s + 42, b.fsVersion);
    Core::storeLittleEndian32(s + 44, b.rootCluster);
    Core::storeLittleEndian16(s + 48, b.fsInfoSector);
    Core::storeLittleEndian16(s + 50, b.backupBootSector);
    std::memcpy(s + 52, b.reserved, 12);
    putExtended(b, s, 64);
}

void PutBPBX(const BPBX& b, std::uint8_t* s)
{
    if (b.isFat32)
        PutBPB32(b, s);
    else
        PutBPB16(b, s);
}

} // namespace Tovra
