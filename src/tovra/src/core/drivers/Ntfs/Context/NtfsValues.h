// The classic NTFS engine's option and working block: one process-wide copy
// with the defaults, and one copy per driver that the engine routines use.
#pragma once

#include <cstdint>

namespace Tovra::Ntfs {

struct NtfsValues {
    std::int64_t xfrbuflen = 0;
    std::uint8_t* xfrbuf = nullptr;
    std::uint8_t contiguousWrite = 1;
    std::uint8_t recInUse = 0;
    std::uint8_t recBad = 0;
    std::uint8_t attrHasData = 0;
    std::uint8_t enable_cache = 0;
    std::uint8_t forceDiskClusterMapping = 0;
    std::uint8_t recordChanged = 0;
    const std::uint8_t* diagRecord = nullptr;
    std::uint16_t diagLength = 0;
    std::uint32_t last_attr_type = 0;
    std::uint8_t compressStream = 0;
    std::uint8_t inhibitCHKDSK = 1;
    std::uint8_t ignoreBadLog = 0;
    std::uint8_t ignoreCHKDSKBit = 0;
    std::uint8_t diagnosticsOff = 1;
    std::uint8_t inhibitDump = 0;
    std::uint8_t crcFilePass = 0;
    std::uint8_t crcExcluded = 0;
    std::uint8_t ignorePartitionId = 1;
    std::uint32_t volumeCrc = 0;
    std::uint32_t recordCrc = 0;
    std::uint8_t implode = 0;
    std::uint8_t explode = 0;
    std::int64_t loadStartSectors = 0;
    std::uint8_t placeMftZone = 0;
    std::int64_t mftLastVcn = 0;
    std::int64_t cacheBlockBytes = 0;
    std::uint8_t hintedWrite = 0;
    std::uint8_t runCacheHinting = 1;
    std::uint8_t mftCacheHinting = 1;
    std::uint32_t hintingDividerThreshold = 3;
    std::uint32_t hintingFragmentThreshold = 2;
    std::uint8_t chkdskWarning = 1;
    std::uint8_t recSkipped = 0;
    std::uint8_t loadExact = 0;
    std::uint8_t sameSize = 0;
    // BOOT.INI's numbers of the partition on the source and destination disks; -1 unknown.
    int bootIniSource = -1;
    int bootIniDestination = -1;
};

// The defaults the NTFS switches change.
NtfsValues& globalNtfsValues();
// Zeroes the global copy, then gives it the defaults.
void initGlobals();

// Diagnostic checking: the global copy's diagnosticsOff is 0, or -NTD was given.
bool diagnosticsOn();

// A violated precondition: false, or with diagnostic checking on internal
// error 0 "Assertion failed: %s, file %s, line %d".
bool ntfsAssert(bool condition, const char* text, const char* file, int line);

} // namespace Tovra::Ntfs

#define NTFS_ASSERT(expression) ::Tovra::Ntfs::ntfsAssert(static_cast<bool>(expression), #expression, __FILE__, __LINE__)
