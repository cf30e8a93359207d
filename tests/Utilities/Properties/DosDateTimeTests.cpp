// FAT date and time words to and from DateTime.
#include "Utilities/Properties/DosDateTime.h"

#include <gtest/gtest.h>

namespace {

using namespace Tovra::Utilities;

TEST(DosDateTime, WordsAndTheirDateTimes)
{
    struct Case {
        int year, month, day, hour, minute, second;
        std::uint16_t date, time;
    };
    // Month and day 0-based in the fields.
    const Case cases[] = {{1980, 0, 0, 0, 0, 0, 0x0021, 0x0000},
                          {2026, 11, 17, 2, 36, 54, static_cast<std::uint16_t>((46 << 9) | (12 << 5) | 18),
                           static_cast<std::uint16_t>((2 << 11) | (36 << 5) | 27)},
                          {2107, 11, 30, 23, 59, 58, 0xFF9F, 0xBF7D}};
    for (const Case& c : cases) {
        const DateTime value =
            DateTimeWin32::fieldConstructor(c.year, c.month, c.day, c.hour, c.minute, c.second, 0, 0, 0);
        std::uint16_t date = 0;
        std::uint16_t time = 0;
        DateTimeToDosDateTime(value, date, time);
        EXPECT_EQ(date, c.date) << c.year;
        EXPECT_EQ(time, c.time) << c.year;
        EXPECT_EQ(DosDateTimeToDateTime(date, time), value) << c.year;
    }
    // Before 1980: 1980-01-01 00:00; odd seconds are halved away.
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    DateTimeToDosDateTime(DateTimeWin32::fieldConstructor(1979, 5, 5, 5, 5, 5, 0, 0, 0), date, time);
    EXPECT_EQ(date, 0x0021);
    EXPECT_EQ(time, 0);
    DateTimeToDosDateTime(DateTimeWin32::fieldConstructor(2000, 0, 0, 0, 0, 7, 0, 0, 0), date, time);
    EXPECT_EQ(time & 0x1F, 3);
    // After 2107 the last time the words hold, never a wrapped year.
    for (int year : {2108, 2200, 9999}) {
        DateTimeToDosDateTime(DateTimeWin32::fieldConstructor(year, 2, 3, 4, 5, 6, 0, 0, 0), date, time);
        EXPECT_EQ(date, 0xFF9F) << year;
        EXPECT_EQ(time, 0xBF7D) << year;
    }
    DateTimeToDosDateTime(DateTimeWin32::fieldConstructor(1980, 0, 0, 0, 0, 1, 0, 0, 0), date, time);
    EXPECT_EQ(date, 0x0021);
    EXPECT_EQ(time, 0) << "one second rounds down";
    EXPECT_FALSE(runningOnDosFamily());
    // A month or day field of 0 reads as 1.
    EXPECT_EQ(DosDateTimeToDateTime(static_cast<std::uint16_t>(20 << 9), 0),
              DateTimeWin32::fieldConstructor(2000, 0, 0, 0, 0, 0, 0, 0, 0));
}

} // namespace
