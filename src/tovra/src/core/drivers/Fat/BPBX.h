// The normalised BIOS parameter block of a FAT boot sector.
#pragma once

#include <cstdint>

namespace Tovra {

struct BPBX {
    std::uint8_t isFat32 = 0;
    std::uint8_t driveNumber = 0;
    std::uint8_t reservedByte = 0;
    std::uint8_t mediaDescriptor = 0;
    std::uint8_t bootSignature = 0;
    std::uint8_t ntLoader = 0;
    char volumeLabel[12] = {};
    char fileSystemType[8] = {};
    std::uint16_t bytesPerSector = 0;
    std::uint16_t sectorsPerCluster = 0;
    std::uint16_t reservedSectors = 0;
    std::uint16_t numberOfFats = 0;
    std::uint16_t rootEntries = 0;
    std::uint16_t sectorsPerTrack = 0;
    std::uint16_t heads = 0;
    std::uint32_t hiddenSectors = 0;
    std::uint32_t totalSectors = 0;
    std::uint32_t sectorsPerFat = 0;
    std::uint32_t rootCluster = 0;
    std::uint32_t volumeId = 0;
    std::uint16_t extFlags = 0;
    std::uint16_t fsVersion = 0;
    std::uint16_t fsInfoSector = 0;
    std::uint16_t backupBootSector = 0;
    std::uint8_t reserved[12] = {};
};

inline constexpr std::uint32_t kBootSectorSize = 512;

// Parses a 512-byte boot sector; every field not in its layout is 0.
void GetBPBX(BPBX& block, const std::uint8_t* bootSector);
// Writes the block's fields into the sector; jump, OEM name, boot code and
// signature stay as they are.
void PutBPBX(const BPBX& block, std::uint8_t* bootSector);
void PutBPB16(const BPBX& block, std::uint8_t* bootSector);
void PutBPB32(const BPBX& block, std::uint8_t* bootSector);
// Bytes 3 to 6 are "NTFS", in any case.
bool isNtfsBootSector(const std::uint8_t* bootSector);
// A FAT boot sector (FAT32 or FAT12/16 as asked); an NTFS or other sector
// is not.
bool isFatBootSectorOfKind(const std::uint8_t* bootSector, bool fat32);
// The sector names "NTLDR" or "CMLDR".
bool namesNtLoader(const std::uint8_t* bootSector);

} // namespace Tovra
