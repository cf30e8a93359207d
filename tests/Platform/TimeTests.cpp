/*
 * Checks the tick counters, the sleep, and the conversions between FILETIME and SYSTEMTIME. A
 * FILETIME counts 100 ns ticks from the start of 1601 in two 32-bit halves, and the helpers join
 * and split those halves so that the tests can compare plain 64-bit numbers. Conversions are
 * tested against known dates, by round trips over the range and with values that must be refused.
 * The last test brackets the system clock between two readings.
 */
#include "Platform/Windows.h"

#include <gtest/gtest.h>

#include <time.h>

namespace {

ULONGLONG ticksOf(const FILETIME& time)
{
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME fileTimeOf(ULONGLONG ticks)
{
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

SYSTEMTIME makeTime(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0, WORD ms = 0)
{
    // wDayOfWeek stays 0 whatever the date, so expected weekdays have to be given separately.
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    t.wMilliseconds = ms;
    return t;
}

TEST(Ticks, AreMonotonicAndAgree)
{
    const ULONGLONG first64 = GetTickCount64();
    LARGE_INTEGER firstCounter{};
    ASSERT_EQ(QueryPerformanceCounter(&firstCounter), TRUE);
    Sleep(20);
    const ULONGLONG second64 = GetTickCount64();
    const DWORD second32 = GetTickCount();
    LARGE_INTEGER secondCounter{};
    ASSERT_EQ(QueryPerformanceCounter(&secondCounter), TRUE);
    LARGE_INTEGER frequency{};
    ASSERT_EQ(QueryPerformanceFrequency(&frequency), TRUE);

    EXPECT_GE(second64, first64 + 20);
    EXPECT_EQ(frequency.QuadPart, 10000000) << "callers scale by 10^6 before dividing";
    // At 10,000,000 counts a second, 20 ms are 200,000 counts, and 200,000 * 1000 / 10,000,000 =
    // 20. Multiplying first keeps the fraction that an early division would drop.
    EXPECT_GE((secondCounter.QuadPart - firstCounter.QuadPart) * 1000 / frequency.QuadPart, 20);
    // The 32-bit count is the low part of the 64-bit one.
    EXPECT_LE(static_cast<DWORD>(second32 - static_cast<DWORD>(second64)), 1000u);

    // Milliseconds since boot.
    timespec boot{};
    ::clock_gettime(CLOCK_BOOTTIME, &boot);
    // CLOCK_BOOTTIME also counts time spent suspended. Seconds and nanoseconds are both brought to
    // whole milliseconds.
    const ULONGLONG sinceBoot = static_cast<ULONGLONG>(boot.tv_sec) * 1000 + static_cast<ULONGLONG>(boot.tv_nsec) / 1000000;
    EXPECT_LE(GetTickCount64(), sinceBoot + 1);
    EXPECT_GE(GetTickCount64() + 1000, sinceBoot);
}

TEST(FileTime, KnownDatesConvertBothWays)
{
    struct Case {
        SYSTEMTIME time;
        ULONGLONG ticks;
        // Counted from Sunday as 0. For 1970 the ticks make 134774 days after a Monday, and 134774
        // mod 7 = 3, which gives Thursday, 4.
        WORD dayOfWeek;
    };
    const Case cases[] = {
        {makeTime(1601, 1, 1), 0ull, 1},                                     // a Monday
        {makeTime(1970, 1, 1), 116444736000000000ull, 4},                     // a Thursday
        {makeTime(2000, 2, 29, 12, 34, 56, 789), 125963012967890000ull, 2},  // leap day
        {makeTime(2038, 1, 19, 3, 14, 8), 137919572480000000ull, 2},          // past 32-bit time_t
        {makeTime(1900, 3, 1), 94405824000000000ull, 4},                      // 1900 is no leap year
        {makeTime(30827, 12, 31, 23, 59, 59, 999), 9223149887999990000ull, 5},
    };
    for (const Case& c : cases) {
        FILETIME fileTime{};
        ASSERT_EQ(SystemTimeToFileTime(&c.time, &fileTime), TRUE) << c.time.wYear;
        EXPECT_EQ(ticksOf(fileTime), c.ticks) << c.time.wYear;

        SYSTEMTIME back{};
        // The way back starts from the table's ticks, not from the result above, so two errors
        // that cancel out cannot hide each other.
        const FILETIME exact = fileTimeOf(c.ticks);
        ASSERT_EQ(FileTimeToSystemTime(&exact, &back), TRUE);
        EXPECT_EQ(back.wYear, c.time.wYear);
        EXPECT_EQ(back.wMonth, c.time.wMonth);
        EXPECT_EQ(back.wDay, c.time.wDay);
        EXPECT_EQ(back.wHour, c.time.wHour);
        EXPECT_EQ(back.wMinute, c.time.wMinute);
        EXPECT_EQ(back.wSecond, c.time.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds);
        EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek) << c.time.wYear;
    }
}

TEST(FileTime, SubMillisecondTicksAreDroppedAndTheDayOfWeekIgnored)
{
    FILETIME fileTime = fileTimeOf(116444736000000000ull + 12345);    // 1.2345 ms after 1970
    SYSTEMTIME time{};
    ASSERT_EQ(FileTimeToSystemTime(&fileTime, &time), TRUE);
    EXPECT_EQ(time.wMilliseconds, 1);

    time.wDayOfWeek = 6;    // wrong, and not looked at
    FILETIME back{};
    ASSERT_EQ(SystemTimeToFileTime(&time, &back), TRUE);
    // Of the 12345 extra ticks, one whole millisecond of 10000 survives and 2345 are lost.
    EXPECT_EQ(ticksOf(back), 116444736000010000ull);
}

TEST(FileTime, RoundTripsAcrossTheRange)
{
    // The step is about 5930.7 days, so the roughly 1,800 samples fall on varied dates and times
    // of day. The bound stays below 2^63, where conversion is refused.
    for (ULONGLONG ticks = 0; ticks < 0x7FF0000000000000ull; ticks += 0x0123456789ABCDEull) {
        // Rounded down to a whole millisecond, the finest step a SYSTEMTIME can hold; otherwise
        // the comparison below would fail on the lost ticks.
        const ULONGLONG exact = ticks - ticks % 10000;
        FILETIME in = fileTimeOf(exact);
        SYSTEMTIME time{};
        ASSERT_EQ(FileTimeToSystemTime(&in, &time), TRUE) << ticks;
        FILETIME out{};
        ASSERT_EQ(SystemTimeToFileTime(&time, &out), TRUE) << ticks;
        EXPECT_EQ(ticksOf(out), exact);
    }
}

TEST(FileTime, InvalidValuesAreRefused)
{
    // Each entry breaks one limit: month, day of the month, leap year, first or last year, hour,
    // minute, second or millisecond.
    const SYSTEMTIME bad[] = {
        makeTime(2023, 0, 1),  makeTime(2023, 13, 1),  makeTime(2023, 1, 0),      makeTime(2023, 4, 31),
        makeTime(2023, 2, 29), makeTime(1900, 2, 29),  makeTime(1600, 12, 31),    makeTime(30828, 1, 1),
        makeTime(2023, 1, 1, 24), makeTime(2023, 1, 1, 0, 60), makeTime(2023, 1, 1, 0, 0, 60),
        makeTime(2023, 1, 1, 0, 0, 0, 1000),
    };
    for (const SYSTEMTIME& time : bad) {
        // The odd starting value shows whether a refused call wrote to its output, and clearing
        // the last error keeps a stale code from passing.
        FILETIME fileTime{123, 456};
        SetLastError(0);
        EXPECT_EQ(SystemTimeToFileTime(&time, &fileTime), FALSE)
            << time.wYear << "-" << time.wMonth << "-" << time.wDay << " " << time.wHour << ":" << time.wMinute;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(fileTime.dwLowDateTime, 123u);
    }

    // With the top bit set the count is negative when read as a signed 64-bit number.
    FILETIME negative = fileTimeOf(0x8000000000000000ull);
    SYSTEMTIME time{};
    SetLastError(0);
    EXPECT_EQ(FileTimeToSystemTime(&negative, &time), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // The counterpart to the refused 29 February 2023: the same day is valid in a leap year.
    const SYSTEMTIME leapDay = makeTime(2024, 2, 29);
    FILETIME fileTime{};
    EXPECT_EQ(SystemTimeToFileTime(&leapDay, &fileTime), TRUE);
}

TEST(SystemTime, AgreesWithTheFileTimeClockAndLocalTime)
{
    FILETIME before{};
    GetSystemTimeAsFileTime(&before);
    SYSTEMTIME now{};
    GetSystemTime(&now);
    FILETIME after{};
    GetSystemTimeAsFileTime(&after);

    FILETIME nowTicks{};
    ASSERT_EQ(SystemTimeToFileTime(&now, &nowTicks), TRUE);
    // GetSystemTime keeps whole milliseconds, so its value may lie up to 9999 ticks below a
    // reading taken just before it. The 10000 covers that loss.
    EXPECT_GE(ticksOf(nowTicks) + 10000, ticksOf(before));
    EXPECT_LE(ticksOf(nowTicks), ticksOf(after));

    SYSTEMTIME local{};
    GetLocalTime(&local);
    FILETIME localTicks{};
    ASSERT_EQ(SystemTimeToFileTime(&local, &localTicks), TRUE);
    // The local wall clock is converted as if it were UTC, so the difference is the zone offset
    // plus the short time between the readings. West of UTC the unsigned subtraction wraps, and
    // the cast makes it negative.
    const LONGLONG offset = static_cast<LONGLONG>(ticksOf(localTicks) - ticksOf(nowTicks));
    // Time zones lie within a day of UTC.
    EXPECT_LT(offset < 0 ? -offset : offset, 86400LL * 10000000LL);
}

}
