/*
 * Converts between DateTime's 64-bit count of 100 ns units and calendar fields, the system clock,
 * local time and Unix seconds. Calendar work goes through the Win32 SYSTEMTIME and FILETIME calls.
 * SYSTEMTIME stops at milliseconds, so the finer digits are added to or split from the raw value
 * by arithmetic. Month and day fields count from 0 here and from 1 in SYSTEMTIME. Both local-time
 * conversions rest on one bias, measured afresh from the system clocks at each call.
 */
#include "Utilities/Properties/DateTime.h"

#include "Core/Trace.h"
#include "Platform/Windows.h"

namespace Tovra::Utilities {

namespace {

const char* const kClassName = "DateTimeWin32";

constexpr std::int64_t kUnitsPerMinute = 60 * static_cast<std::int64_t>(DateTime::kUnitsPerSecond);

std::uint64_t valueOf(const FILETIME& time)
{
    return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

FILETIME fileTimeOf(std::uint64_t value)
{
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

// Steps shared by the two constructors: calendar fields to a value.
bool convertFields(int year, int month, int day, int hour, int minute, int second, int millisecond,
                   int microsecond, int nanosecond, std::uint64_t& value)
{
    // A year outside the calendar would wrap in the 16-bit field.
    if (year < 0 || year > 0xFFFF)
        return false;
    SYSTEMTIME calendar{};
    calendar.wYear = static_cast<WORD>(year);
    calendar.wMonth = static_cast<WORD>(month + 1);
    calendar.wDay = static_cast<WORD>(day + 1);
    calendar.wHour = static_cast<WORD>(hour);
    calendar.wMinute = static_cast<WORD>(minute);
    calendar.wSecond = static_cast<WORD>(second);
    calendar.wMilliseconds = static_cast<WORD>(millisecond);
    FILETIME fileTime{};
    // The call refuses dates the calendar lacks, such as 30 February, and years before 1601.
    if (!SystemTimeToFileTime(&calendar, &fileTime))
        return false;
    // The value counts 100 ns units: 123 microseconds and 456 nanoseconds add 1230 + 4, and the
    // last 56 ns are dropped.
    value = valueOf(fileTime) + static_cast<std::uint64_t>(microsecond) * 10
            + static_cast<std::uint64_t>(nanosecond / 100);
    return true;
}

// Local time minus UTC now, in units, to the nearest minute (the two clock
// readings lie a moment apart).
std::int64_t currentBias()
{
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    GetSystemTime(&utc);
    GetLocalTime(&local);
    FILETIME utcTime{};
    FILETIME localTime{};
    // If either conversion fails the bias is 0, so local time is taken as UTC.
    if (!SystemTimeToFileTime(&utc, &utcTime) || !SystemTimeToFileTime(&local, &localTime))
        return 0;
    const std::int64_t difference =
        static_cast<std::int64_t>(valueOf(localTime)) - static_cast<std::int64_t>(valueOf(utcTime));
    const std::int64_t half = kUnitsPerMinute / 2;
    // Division truncates toward zero, so a negative difference is rounded by its magnitude: five
    // hours behind, read as -299.999 minutes, gives -300 and not -299.
    const std::int64_t minutes =
        difference >= 0 ? (difference + half) / kUnitsPerMinute : -((-difference + half) / kUnitsPerMinute);
    return minutes * kUnitsPerMinute;
}

} // namespace

bool DateTime::initialise(int year, int month, int day, int hour, int minute, int second, int millisecond,
                          int microsecond, int nanosecond)
{
    return DateTimeWin32::initialise(*this, year, month, day, hour, minute, second, millisecond, microsecond,
                                     nanosecond);
}

namespace DateTimeWin32 {

DateTime fieldConstructor(int year, int month, int day, int hour, int minute, int second, int millisecond,
                          int microsecond, int nanosecond)
{
    Core::TraceScope scope(kClassName, "fieldConstructor");
    std::uint64_t value = 0;
    if (!convertFields(year, month, day, hour, minute, second, millisecond, microsecond, nanosecond, value))
        return DateTime();
    return DateTime(value);
}

bool initialise(DateTime& dateTime, int year, int month, int day, int hour, int minute, int second,
                int millisecond, int microsecond, int nanosecond)
{
    Core::TraceScope scope(kClassName, "DateTime::initialise");
    // A negative field turns into a huge unsigned number, so one comparison checks both ends of
    // the range. Day 30 passes for every month; convertFields then refuses the 31st in a short
    // month.
    auto within = [](int field, unsigned last) { return static_cast<unsigned>(field) <= last; };
    if (!within(month, 11) || !within(day, 30) || !within(hour, 23) || !within(minute, 59) || !within(second, 59)
        || !within(millisecond, 999) || !within(microsecond, 999) || !within(nanosecond, 999))
        return false;
    std::uint64_t value = 0;
    if (!convertFields(year, month, day, hour, minute, second, millisecond, microsecond, nanosecond, value))
        return false;
    dateTime.setValue(value);
    return true;
}

DateTime::Fields getFields(DateTime dateTime)
{
    Core::TraceScope scope(kClassName, "getFields");
    const std::uint64_t value = dateTime.getValue();
    const FILETIME fileTime = fileTimeOf(value);
    SYSTEMTIME calendar{};
    // Values with the top bit set are refused; the date then reads as 1 January 1980.
    if (!FileTimeToSystemTime(&fileTime, &calendar)) {
        calendar = SYSTEMTIME{};
        calendar.wYear = 1980;
        calendar.wMonth = 1;
        calendar.wDay = 1;
    }
    DateTime::Fields fields;
    fields.year = calendar.wYear;
    fields.month = calendar.wMonth - 1;
    fields.day = calendar.wDay - 1;
    fields.hour = calendar.wHour;
    fields.minute = calendar.wMinute;
    fields.second = calendar.wSecond;
    fields.millisecond = calendar.wMilliseconds;
    // A millisecond holds 10,000 units; a remainder of 1234 splits into 123 microseconds and 400
    // nanoseconds.
    fields.microsecond = static_cast<int>((value % 10'000) / 10);
    fields.nanosecond = static_cast<int>((value % 10) * 100);
    return fields;
}

DateTime getCurrentTimeUtc()
{
    Core::TraceScope scope(kClassName, "getCurrentTimeUtc");
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return DateTime(valueOf(now));
}

DateTime getCurrentTimeLocal()
{
    Core::TraceScope scope(kClassName, "getCurrentTimeLocal");
    return fileTimeToLocalDateTime(getCurrentTimeUtc());
}

} // namespace DateTimeWin32

DateTime fileTimeToLocalDateTime(DateTime utc)
{
    // The bias in force now is applied whatever the date of utc. A negative bias becomes a large
    // unsigned number, and the sum wraps modulo 2^64 to the same result as a subtraction.
    return DateTime(utc.getValue() + static_cast<std::uint64_t>(currentBias()));
}

DateTime localDateTimeToUtc(DateTime local)
{
    return DateTime(local.getValue() - static_cast<std::uint64_t>(currentBias()));
}

DateTime dateTimeFromUnixTime(std::uint32_t seconds)
{
    return DateTime(static_cast<std::uint64_t>(seconds) * DateTime::kUnitsPerSecond + DateTime::kUnixEpoch);
}

std::int64_t dateTimeToUnixTime(DateTime dateTime)
{
    // Whole seconds are taken while the value is unsigned, and the signed subtraction lets times
    // before 1970 come out negative: half a second before the epoch gives -1.
    return static_cast<std::int64_t>(dateTime.getValue() / DateTime::kUnitsPerSecond)
           - static_cast<std::int64_t>(DateTime::kUnixEpochSeconds);
}

} // namespace Tovra::Utilities
