#include "Platform/Time.h"

#include "Platform/Error.h"

#include <time.h>

namespace {

constexpr LONGLONG kTicksPerSecond = 10'000'000;     // FILETIME units (100 ns)
constexpr LONGLONG kTicksPerMillisecond = 10'000;
constexpr LONGLONG kTicksPerDay = 86'400LL * kTicksPerSecond;
// Days from 1601-01-01 to 1970-01-01.
constexpr LONGLONG kDaysFrom1601To1970 = 134'774;
constexpr WORD kLastYear = 30827;

LONGLONG nanosecondsOf(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<LONGLONG>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

bool isLeapYear(LONGLONG year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned daysInMonth(LONGLONG year, unsigned month)
{
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
LONGLONG daysFromCivil(LONGLONG year, unsigned month, unsigned day)
{
    year -= month <= 2 ? 1 : 0;
    const LONGLONG era = (year >= 0 ? year : year - 399) / 400;
    const LONGLONG yearOfEra = year - era * 400;
    const LONGLONG dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const LONGLONG dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void civilFromDays(LONGLONG days, LONGLONG& year, unsigned& month, unsigned& day)
{
    days += 719468;
    const LONGLONG era = (days >= 0 ? days : days - 146096) / 146097;
    const LONGLONG dayOfEra = days - era * 146097;
    const LONGLONG yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const LONGLONG dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const LONGLONG mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<unsigned>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

ULONGLONG ticksOf(const FILETIME& time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME fileTimeOf(ULONGLONG ticks)
{
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// The caller guarantees 0 <= ticks.
SYSTEMTIME systemTimeOf(LONGLONG ticks)
{
    const LONGLONG days = ticks / kTicksPerDay;
    LONGLONG rest = ticks % kTicksPerDay;
    LONGLONG year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days - kDaysFrom1601To1970, year, month, day);

    SYSTEMTIME result{};
    result.wYear = static_cast<WORD>(year);
    result.wMonth = static_cast<WORD>(month);
    result.wDay = static_cast<WORD>(day);
    // 1601-01-01 was a Monday.
    result.wDayOfWeek = static_cast<WORD>((days + 1) % 7);
    result.wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
    rest %= 3600 * kTicksPerSecond;
    result.wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond));
    rest %= 60 * kTicksPerSecond;
    result.wSecond = static_cast<WORD>(rest / kTicksPerSecond);
    rest %= kTicksPerSecond;
    result.wMilliseconds = static_cast<WORD>(rest / kTicksPerMillisecond);
    return result;
}

LONGLONG realtimeTicks()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<LONGLONG>(now.tv_sec) + kDaysFrom1601To1970 * 86'400LL) * kTicksPerSecond + now.tv_nsec / 100;
}

}

ULONGLONG GetTickCount64()
{
    // Windows counts the time spent suspended too.
    return static_cast<ULONGLONG>(nanosecondsOf(CLOCK_BOOTTIME) / 1'000'000);
}

DWORD GetTickCount()
{
    return static_cast<DWORD>(GetTickCount64());
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter)
{
    if (!counter) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // 100 ns units, as Windows 10 counts: callers scale the counter by 10^6
    // or more before dividing, which nanoseconds would overflow within hours.
    counter->QuadPart = nanosecondsOf(CLOCK_MONOTONIC) / 100;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    frequency->QuadPart = kTicksPerSecond;
    return TRUE;
}

void GetSystemTimeAsFileTime(FILETIME* time)
{
    if (time)
        *time = fileTimeOf(static_cast<ULONGLONG>(realtimeTicks()));
}

void GetSystemTime(SYSTEMTIME* time)
{
    if (time)
        *time = systemTimeOf(realtimeTicks());
}

void GetLocalTime(SYSTEMTIME* time)
{
    if (!time)
        return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    if (!::localtime_r(&now.tv_sec, &local)) {
        *time = systemTimeOf(realtimeTicks());
        return;
    }
    time->wYear = static_cast<WORD>(local.tm_year + 1900);
    time->wMonth = static_cast<WORD>(local.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    time->wDay = static_cast<WORD>(local.tm_mday);
    time->wHour = static_cast<WORD>(local.tm_hour);
    time->wMinute = static_cast<WORD>(local.tm_min);
    // A leap second shows as :59, as Windows never reports :60.
    time->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
    time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1'000'000);
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime)
{
    if (!fileTime || !systemTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const ULONGLONG ticks = ticksOf(*fileTime);
    if (ticks > 0x7FFFFFFFFFFFFFFFull) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *systemTime = systemTimeOf(static_cast<LONGLONG>(ticks));
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime)
{
    if (!systemTime || !fileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const SYSTEMTIME& t = *systemTime;
    const bool valid = t.wYear >= 1601 && t.wYear <= kLastYear && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1
                       && t.wDay <= daysInMonth(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60
                       && t.wMilliseconds < 1000;
    if (!valid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const LONGLONG days = daysFromCivil(t.wYear, t.wMonth, t.wDay) + kDaysFrom1601To1970;
    const LONGLONG ticks = days * kTicksPerDay + (t.wHour * 3600LL + t.wMinute * 60LL + t.wSecond) * kTicksPerSecond
                           + t.wMilliseconds * kTicksPerMillisecond;
    *fileTime = fileTimeOf(static_cast<ULONGLONG>(ticks));
    return TRUE;
}
