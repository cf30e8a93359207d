// FAT keeps local time: entry date and time words to and from UTC values.
#pragma once

#include "Utilities/Properties/DateTime.h"

#include <cstdint>

namespace Tovra::Filesystem {

struct FatEntryTime {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    // Units of 10 ms, 0 to 199.
    std::uint8_t fineTime = 0;
};

Utilities::DateTime fatTimeToUtc(std::uint16_t date, std::uint16_t time, std::uint8_t fineTime = 0);
FatEntryTime utcToFatTime(Utilities::DateTime utc);
// The words of the current local time.
FatEntryTime currentFatTime();

} // namespace Tovra::Filesystem
