// Short size texts of node descriptions ("   1.50KB").
#pragma once

#include "Utilities/Units/SizeUnits.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Disk {

class SizeTextFormatter {
public:
    // A table of at least two units, smallest first.
    explicit SizeTextFormatter(std::vector<Utilities::SizeUnit> units);
    ~SizeTextFormatter();

    // The largest unit whose integer part is below 10^digits (and, but for
    // 0, at least 1); digits 0 means the default digit count. Unless
    // noPadding, the number is right-aligned to the digit count (plus the
    // room of the fraction when that is 0).
    std::string format(std::uint64_t value, std::uint16_t digits, std::uint16_t decimals, bool noPadding) const;

    std::uint16_t getDefaultDigits() const noexcept { return mDefaultDigits; }

private:
    std::vector<Utilities::SizeUnit> mUnits;
    std::uint16_t mDefaultDigits = 0;
};

// A byte count in the binary units; digits 0 is the default width.
std::string formatSizeText(std::uint64_t bytes, std::uint16_t digits = 0, std::uint16_t decimals = 2);

} // namespace Tovra::Disk
