#include "tovra/src/core/Fat/BPBX.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace Tovra {

namespace {

std::uint16_t get16(const std::uint8_t* p, std::size_t at)
{
    return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
}

std::uint32_t get32(const std::uint8_t* p, std::size_t at)
{
    return static_cast<std::uint32_t>(get16(p, at)) | (static_cast<std::uint32_t>(get16(p, at + 2)) << 16);
}

void put16(std::uint8_t* p, std::size_t at, std::uint16_t v)
{
    p[at] = static_cast<std::uint8_t>(v);
    p[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::size_t at, std::uint32_t v)
{
    put16(p, at, static_cast<std::uint16_t>(v));
    put16(p, at + 2, static_cast<std::uint16_t>(v >> 16));
}

bool contains(const std::uint8_t* sector, std::string_view text)
{
    const std::string_view all(reinterpret_cast<const char*>(sector), kBootSectorSize);
    return all.find(text) != std::string_view::npos;
}

// Drive number to file-system type: 26 bytes from at.
void getExtended(BPBX& b, const std::uint8_t* s, std::size_t at)
{
    b.driveNumber = s[at];
    b.reservedByte = s[at + 1];
    b.bootSignature = s[at + 2];
    b.volumeId = get32(s, at + 3);
    std::memcpy(b.volumeLabel, s + at + 7, 11);
    b.volumeLabel[11] = 0;
    std::memcpy(b.fileSystemType, s + at + 18, 8);
}

void putExtended(const BPBX& b, std::uint8_t* s, std::size_t at)
{
    s[at] = b.driveNumber;
    s[at + 1] = b.reservedByte;
    s[at + 2] = b.bootSignature;
    put32(s, at + 3, b.volumeId);
    std::memcpy(s + at + 7, b.volumeLabel, 11);
    std::memcpy(s + at + 18, b.fileSystemType, 8);
}

void putCommon(const BPBX& b, std::uint8_t* s)
{
    put16(s, 11, b.bytesPerSector);
    s[13] = static_cast<std::uint8_t>(b.sectorsPerCluster);
    put16(s, 14, b.reservedSectors);
    s[16] = static_cast<std::uint8_t>(b.numberOfFats);
    put16(s, 17, b.rootEntries);
    s[21] = b.mediaDescriptor;
    put16(s, 24, b.sectorsPerTrack);
    put16(s, 26, b.heads);
    put32(s, 28, b.hiddenSectors);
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

bool namesNtLoader(const std::uint8_t* s)
{
    return contains(s, "NTLDR") || contains(s, "CMLDR");
}

void GetBPBX(BPBX& b, const std::uint8_t* s)
{
    b = BPBX{};
    b.bytesPerSector = get16(s, 11);
    b.sectorsPerCluster = s[13];
    b.reservedSectors = get16(s, 14);
    b.numberOfFats = s[16];
    b.rootEntries = get16(s, 17);
    b.mediaDescriptor = s[21];
    b.sectorsPerTrack = get16(s, 24);
    b.heads = get16(s, 26);
    b.hiddenSectors = get32(s, 28);
    b.totalSectors = get16(s, 19) != 0 ? get16(s, 19) : get32(s, 32);

    const bool fat32 = s[16] != 0 && get16(s, 22) == 0 && s[38] != 0x80;
    if (fat32) {
        b.isFat32 = 1;
        b.sectorsPerFat = get32(s, 36);
        b.extFlags = get16(s, 40);
        b.fsVersion = get16(s, 42);
        b.rootCluster = get32(s, 44);
        b.fsInfoSector = get16(s, 48);
        b.backupBootSector = get16(s, 50);
        std::memcpy(b.reserved, s + 52, 12);
        getExtended(b, s, 64);
    } else {
        b.sectorsPerFat = get16(s, 22);
        getExtended(b, s, 36);
        b.ntLoader = (s[13] > 64 || namesNtLoader(s)) ? 1 : 0;
    }
}

void PutBPB16(const BPBX& b, std::uint8_t* s)
{
    putCommon(b, s);
    if (b.totalSectors <= 0xFFFF) {
        put16(s, 19, static_cast<std::uint16_t>(b.totalSectors));
        put32(s, 32, 0);
    } else {
        put16(s, 19, 0);
        put32(s, 32, b.totalSectors);
    }
    put16(s, 22, static_cast<std::uint16_t>(b.sectorsPerFat));
    putExtended(b, s, 36);
}

void PutBPB32(const BPBX& b, std::uint8_t* s)
{
    putCommon(b, s);
    put16(s, 19, 0);
    put16(s, 22, 0);
    put32(s, 32, b.totalSectors);
    put32(s, 36, b.sectorsPerFat);
    put16(s, 40, b.extFlags);
    put16(s, 42, b.fsVersion);
    put32(s, 44, b.rootCluster);
    put16(s, 48, b.fsInfoSector);
    put16(s, 50, b.backupBootSector);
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
