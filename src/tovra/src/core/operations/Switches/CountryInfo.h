// The user's date, time and number conventions, laid out as the DOS
// country-information block.
#pragma once

#include <cstdint>

namespace Tovra {

struct CountryInfo {
    std::uint16_t dateFormat = 0; // 0 month-day-year, 1 day-month-year, 2 year-month-day
    char currencySymbol[5] = {};
    char thousandsSeparator[2] = {};
    char decimalSeparator[2] = {};
    char dateSeparator[2] = {};
    char timeSeparator[2] = {};
    std::uint8_t currencyFormat = 0;
    std::uint8_t currencyDigits = 0;
    std::uint8_t timeFormat = 0; // 0 12-hour, 1 24-hour
};

// Fills the date format, the four separators and the time format from the
// user's default locale; the currency fields stay as they are. False at the
// first value that cannot be read (those read before stay filled).
bool GetCountryInfo(CountryInfo& info);

} // namespace Tovra
