#include "Utilities/Properties/DateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <tuple>

namespace {

using namespace Tovra::Utilities;

struct FieldCase {
    DateTime::Fields fields;
    std::uint64_t value;
};

// Fields in calendar order: year, month 0.., day 0.., h, m, s, ms, us, ns.
const FieldCase kFieldCases[] = {
    {{2000, 0, 0, 0, 0, 0, 0, 0, 0}, 125'911'584'000'000'000ull},
    {{1970, 0, 0, 0, 0, 0, 0, 1, 250}, 116'444'736'000'000'012ull},
    {{1601, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
    {{2024, 1, 28, 23, 59, 59, 999, 999, 900}, 133'537'247'999'999'999ull}, // 29 Feb 2024, leap year
};

DateTime fromFields(const DateTime::Fields& f)
{
    return DateTimeWin32::fieldConstructor(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond,
                                           f.microsecond, f.nanosecond);
}

TEST(DateTimeTest, FieldsToValue)
{
    for (const FieldCase& c : kFieldCases) {
        EXPECT_EQ(fromFields(c.fields).getValue(), c.value) << c.fields.year;
        DateTime checked(42);
        const DateTime::Fields& f = c.fields;
        EXPECT_TRUE(checked.initialise(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond,
                                       f.microsecond, f.nanosecond));
        EXPECT_EQ(checked.getValue(), c.value);
    }
}

TEST(DateTimeTest, ValueToFields)
{
    for (const FieldCase& c : kFieldCases) {
        const DateTime::Fields f = DateTimeWin32::getFields(DateTime(c.value));
        const DateTime::Fields& e = c.fields;
        // Nanoseconds come back in whole 100 ns units.
        EXPECT_EQ(std::make_tuple(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond, f.microsecond,
                                  f.nanosecond),
                  std::make_tuple(e.year, e.month, e.day, e.hour, e.minute, e.second, e.millisecond, e.microsecond,
                                  e.nanosecond / 100 * 100))
            << c.value;
    }
}

TEST(DateTimeTest, UnconvertibleValueGivesThe1980Date)
{
    for (std::uint64_t value : {0x8000000000000000ull, 0x8000000000000000ull + 12345, ~0ull}) {
        const DateTime::Fields f = DateTimeWin32::getFields(DateTime(value));
        EXPECT_EQ(f.year, 1980);
        EXPECT_EQ(f.month, 0);
        EXPECT_EQ(f.day, 0);
        EXPECT_EQ(f.hour + f.minute + f.second + f.millisecond, 0);
        // The sub-millisecond part still comes from the value.
        EXPECT_EQ(f.microsecond, static_cast<int>((value % 10000) / 10));
        EXPECT_EQ(f.nanosecond, static_cast<int>((value % 10) * 100));
    }
}

TEST(DateTimeTest, InitialiseRejectsBadFieldsAndKeepsTheValue)
{
    const DateTime::Fields bad[] = {
        {2023, 12, 0, 0, 0, 0, 0, 0, 0},     // month 12
        {2023, 0, 31, 0, 0, 0, 0, 0, 0},     // day 31
        {2023, 0, 0, 24, 0, 0, 0, 0, 0},
        {2023, 0, 0, 0, 60, 0, 0, 0, 0},
        {2023, 0, 0, 0, 0, 60, 0, 0, 0},
        {2023, 0, 0, 0, 0, 0, 1000, 0, 0},
        {2023, 0, 0, 0, 0, 0, 0, 1000, 0},
        {2023, 0, 0, 0, 0, 0, 0, 0, 1000},   // nanosecond 1000
        {2023, -1, 0, 0, 0, 0, 0, 0, 0},     // negative fields fail as unsigned
        {2023, 0, -1, 0, 0, 0, 0, 0, 0},
        {2023, 1, 28, 0, 0, 0, 0, 0, 0},     // 29 February 2023
        {2023, 3, 30, 0, 0, 0, 0, 0, 0},     // 31 April
        {1600, 0, 0, 0, 0, 0, 0, 0, 0},
        {30828, 0, 0, 0, 0, 0, 0, 0, 0},
        {65536 + 2000, 0, 0, 0, 0, 0, 0, 0, 0}, // would wrap to 2000 in 16 bits
        {-1, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const DateTime::Fields& f : bad) {
        DateTime value(777);
        EXPECT_FALSE(value.initialise(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond,
                                      f.microsecond, f.nanosecond))
            << f.year << "-" << f.month << "-" << f.day;
        EXPECT_EQ(value.getValue(), 777u);
    }
}

TEST(DateTimeTest, UnixSeconds)
{
    EXPECT_EQ(dateTimeToUnixTime(DateTime(0)), -11'644'473'600LL);
    EXPECT_EQ(dateTimeFromUnixTime(0).getValue(), 116'444'736'000'000'000ull);
    EXPECT_EQ(dateTimeFromUnixTime(0xFFFFFFFFu).getValue(), 0xFFFFFFFFull * 10'000'000 + 116'444'736'000'000'000ull);
    EXPECT_EQ(dateTimeToUnixTime(dateTimeFromUnixTime(1'700'000'000)), 1'700'000'000);
    // Sub-second units are dropped.
    EXPECT_EQ(dateTimeToUnixTime(DateTime(116'444'736'000'000'000ull + 9'999'999)), 0);
}

TEST(DateTimeTest, CurrentTimeIsNearTheClock)
{
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const std::int64_t utc = dateTimeToUnixTime(DateTimeWin32::getCurrentTimeUtc());
    EXPECT_LE(std::llabs(utc - now), 2);
}

// Runs the body under a fixed time zone, then restores the previous one.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZoneScope()
    {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(DateTimeTest, LocalConversionsUseTheCurrentBias)
{
    const std::uint64_t hour = 3600ull * DateTime::kUnitsPerSecond;
    const DateTime utc(133'000'000'000'000'000ull);
    {
        TimeZoneScope zone("XYZ-2"); // two hours east of UTC, no daylight time
        EXPECT_EQ(fileTimeToLocalDateTime(utc).getValue(), utc.getValue() + 2 * hour);
        EXPECT_EQ(localDateTimeToUtc(DateTime(utc.getValue() + 2 * hour)), utc);
        const std::int64_t local = static_cast<std::int64_t>(DateTimeWin32::getCurrentTimeLocal().getValue());
        const std::int64_t now = static_cast<std::int64_t>(DateTimeWin32::getCurrentTimeUtc().getValue());
        EXPECT_LE(std::llabs(local - now - static_cast<std::int64_t>(2 * hour)),
                  static_cast<std::int64_t>(DateTime::kUnitsPerSecond));
    }
    {
        TimeZoneScope zone("ABC+5:30");
        const std::uint64_t bias = 5 * hour + hour / 2;
        EXPECT_EQ(fileTimeToLocalDateTime(utc).getValue(), utc.getValue() - bias);
        EXPECT_EQ(localDateTimeToUtc(DateTime(utc.getValue() - bias)), utc);
    }
}

} // namespace
