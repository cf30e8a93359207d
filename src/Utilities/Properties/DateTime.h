// Timestamps on the Windows file-time scale: 100-nanosecond units since
// 1601-01-01 00:00:00. Whether a value is UTC or local time depends on how it
// was made.
#pragma once

#include <compare>
#include <cstdint>

namespace Tovra::Utilities {

class DateTime {
public:
    static constexpr std::uint64_t kUnitsPerSecond = 10'000'000;
    // 1601-01-01 to 1970-01-01.
    static constexpr std::uint64_t kUnixEpochSeconds = 11'644'473'600;
    static constexpr std::uint64_t kUnixEpoch = kUnixEpochSeconds * kUnitsPerSecond;

    // Month and day are 0-based; nanosecond is a multiple of 100.
    struct Fields {
        int year = 0;
        int month = 0;
        int day = 0;
        int hour = 0;
        int minute = 0;
        int second = 0;
        int millisecond = 0;
        int microsecond = 0;
        int nanosecond = 0;
    };

    constexpr DateTime() noexcept = default;
    constexpr explicit DateTime(std::uint64_t value) noexcept : value_(value) {}

    constexpr std::uint64_t getValue() const noexcept { return value_; }
    constexpr void setValue(std::uint64_t value) noexcept { value_ = value; }

    // Validates the fields; on success stores the value and gives true, else
    // leaves this unchanged.
    bool initialise(int year, int month, int day, int hour, int minute, int second, int millisecond,
                    int microsecond, int nanosecond);

    friend constexpr bool operator==(DateTime a, DateTime b) noexcept { return a.value_ == b.value_; }
    friend constexpr auto operator<=>(DateTime a, DateTime b) noexcept { return a.value_ <=> b.value_; }

private:
    std::uint64_t value_ = 0;
};

// The calendar and the clock, over the system-time interface.
namespace DateTimeWin32 {

// No validation; fields the calendar rejects give 0.
DateTime fieldConstructor(int year, int month, int day, int hour, int minute, int second, int millisecond,
                          int microsecond, int nanosecond);
// The same checks and result as DateTime::initialise.
bool initialise(DateTime& dateTime, int year, int month, int day, int hour, int minute, int second,
                int millisecond, int microsecond, int nanosecond);
// A value the calendar cannot hold (2^63 or more) gives 1980-01-01 00:00:00.000.
DateTime::Fields getFields(DateTime dateTime);
DateTime getCurrentTimeUtc();
DateTime getCurrentTimeLocal();

} // namespace DateTimeWin32

// By the time-zone bias in force now (not the one at the value's date).
DateTime fileTimeToLocalDateTime(DateTime utc);
DateTime localDateTimeToUtc(DateTime local);

DateTime dateTimeFromUnixTime(std::uint32_t seconds);
// Negative for times before 1970.
std::int64_t dateTimeToUnixTime(DateTime dateTime);

} // namespace Tovra::Utilities
