/*
 * Packs calendar fields into two 16-bit words and unpacks them, shifting between DateTimeWin32's
 * zero-based months and days and the words' one-based ones.
 */
#include "Utilities/Properties/DosDateTime.h"

namespace Tovra::Utilities {

void DateTimeToDosDateTime(DateTime dateTime, std::uint16_t& date, std::uint16_t& time)
{
    const DateTime::Fields f = DateTimeWin32::getFields(dateTime);
    if (f.year < 1980) {
        date = 0x0021;
        time = 0;
        return;
    }
    if (f.year > 2107) {
        date = 0xFF9F;
        time = 0xBF7D;
        return;
    }
    date = static_cast<std::uint16_t>(((f.year - 1980) << 9) | ((f.month + 1) << 5) | (f.day + 1));
    // Seconds are kept in steps of two: 37 is stored as 18 and read back as 36.
    time = static_cast<std::uint16_t>((f.hour << 11) | (f.minute << 5) | (f.second / 2));
}

DateTime DosDateTimeToDateTime(std::uint16_t date, std::uint16_t time)
{
    const int month = (date >> 5) & 0x0F;
    const int day = date & 0x1F;
    // A seconds field of 30 gives 60, which the calendar conversion refuses, so the result is a
    // default DateTime.
    return DateTimeWin32::fieldConstructor(1980 + (date >> 9), month == 0 ? 0 : month - 1, day == 0 ? 0 : day - 1,
                                           time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2, 0, 0, 0);
}

bool runningOnDosFamily()
{
    return false;
}

} // namespace Tovra::Utilities
