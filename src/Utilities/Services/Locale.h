// Dates and numbers as text in one fixed, language-neutral form.
#pragma once

#include "Core/CorvaneObject.h"

#include <cstdint>
#include <string>

namespace Corvane {
class CorvaneMgr;
}

namespace Tovra::Utilities {

class DateTime;

class Locale : public Corvane::CorvaneObject {
public:
    explicit Locale(Corvane::CorvaneMgr& manager);
    ~Locale() override;

    // "Locale"
    const char* getName() const override;

    // "05 Mar 2024 09:07:03"; a value the calendar cannot hold gives
    // 1980-01-01 00:00:00.
    static std::u16string toUCS2(DateTime dateTime);
    // Decimal digits, "-" in front of a negative value, no grouping.
    static std::u16string toUCS2(std::int64_t number);

    // "Jan" to "Dec" for 0 to 11, "Xxx" for any other month.
    static const char* monthName(int month);

private:
    Corvane::CorvaneMgr& manager_;
};

} // namespace Tovra::Utilities
