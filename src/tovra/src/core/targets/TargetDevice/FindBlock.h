// The find block that directory browsing fills: one process-wide packed
// record, cleared before every fill.
#pragma once

#include "Utilities/Properties/DateTime.h"

#include <cstdint>

namespace Tovra {

#pragma pack(push, 1)
struct ffblk {
    std::uint8_t attribute;    // 0x10 directory, 0x08 symbolic link
    std::uint8_t reserved1;
    std::uint16_t time;        // hour * 2048 + minute * 32 + second / 2
    std::uint16_t date;        // (year - 1980) * 512 + month * 32 + day
    std::uint16_t reserved2;
    std::uint64_t size;
    char name[260];            // UTF-8, at most 259 bytes
    std::uint8_t reserved3[8];
};
#pragma pack(pop)

ffblk& findBlock();
// The DOS date and time of a UTC time, in local time; before 1980 gives
// 1 January 1980, 00:00.
void setFfblkTime(ffblk& block, Utilities::DateTime utc);

} // namespace Tovra
