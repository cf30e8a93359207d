// FAT's date and time words (MS-DOS format) to and from DateTime, without a
// time-zone conversion.
#pragma once

#include "Utilities/Properties/DateTime.h"

#include <cstdint>

namespace Tovra::Utilities {

// Date: (year - 1980) << 9 | month << 5 | day; time: hour << 11 | minute << 5
// | second / 2. A year before 1980 gives 1980-01-01 (date 0x0021), time 0; a
// year after 2107, the last the word holds, 2107-12-31 23:59:58.
void DateTimeToDosDateTime(DateTime dateTime, std::uint16_t& date, std::uint16_t& time);
// A month or day field of 0 is read as 1.
DateTime DosDateTimeToDateTime(std::uint16_t date, std::uint16_t time);

// Whether the program runs on MS-DOS based Windows: never here.
bool runningOnDosFamily();

} // namespace Tovra::Utilities
