// The library's filesystem type numbers, their names and their detection
// from a volume's first sectors.
#pragma once

#include <cstdint>

class Disk;

enum FileSystemTypeNumber : std::uint32_t {
    kTypeRaw = 0,
    kTypeNative = 1,
    kTypeFat = 2,
    kTypeFat12 = 3,
    kTypeFat16 = 4,
    kTypeFat32 = 5,
    kTypeNtfs = 6,
    kTypeLinuxSwap = 7,
    kTypeExt2 = 8,
    kTypeExt3 = 9,
    kTypeReiser = 10,
    kTypeEwf = 11,
    kTypeMsReserved = 20012,
};

// Hints: 0 any kind, 1000 Windows and DOS kinds, 1001 Linux kinds, 1002 none.
enum FileSystemTypeHint : std::uint32_t {
    kHintAny = 0,
    kHintWindows = 1000,
    kHintLinux = 1001,
    kHintNone = 1002,
};

// Bytes the classification reads: 130 sectors of 512 bytes.
constexpr std::uint32_t kBootSectorBytes = 130 * 512;

// bytes holds kBootSectorBytes bytes.
std::uint32_t classifyBootSectors(const std::uint8_t* bytes, std::uint32_t hint);
std::uint32_t detectFileSystemType(Disk* disk, std::uint64_t startSector, std::uint32_t hint);
// Null for a type without a name.
const char* getFileSystemTypeName(std::uint32_t type);
