#include "Disk/PartitionNode/SizeTextFormatter.h"

#include <cmath>
#include <sstream>

namespace Tovra::Disk {

namespace {

std::uint64_t powerOfTen(std::uint16_t exponent)
{
    std::uint64_t result = 1;
    for (std::uint16_t i = 0; i < exponent; ++i) {
        result *= 10;
    }
    return result;
}

} // namespace

SizeTextFormatter::SizeTextFormatter(std::vector<Utilities::SizeUnit> units) : mUnits(std::move(units))
{
    std::uint64_t largest = 0;
    for (std::size_t i = 1; i < mUnits.size(); ++i) {
        if (mUnits[i - 1].divisor != 0) {
            largest = std::max(largest, mUnits[i].divisor / mUnits[i - 1].divisor);
        }
    }
    if (largest > 0) {
        mDefaultDigits = static_cast<std::uint16_t>(std::ceil(std::log10(static_cast<double>(largest))) + 0.5);
    }
}

SizeTextFormatter::~SizeTextFormatter() = default;

std::string SizeTextFormatter::format(std::uint64_t value, std::uint16_t digits, std::uint16_t decimals,
                                      bool noPadding) const
{
    const std::uint16_t width = digits != 0 ? digits : mDefaultDigits;
    const std::uint64_t limit = powerOfTen(width);
    const std::uint64_t p = powerOfTen(decimals);

    bool chosen = false;
    std::uint64_t quotient = 0;
    std::uint64_t fraction = 0;
    const Utilities::SizeUnit* unit = nullptr;
    for (std::size_t i = 0; i < mUnits.size(); ++i) {
        const Utilities::SizeUnit& candidate = mUnits[i];
        const std::uint64_t c = candidate.divisor;
        if (c == 0) {
            continue;
        }
        std::uint64_t adjusted = value;
        if (c > p) {
            adjusted = value + (((value % c) * p) % c) / p;
        }
        const std::uint64_t q = adjusted / c;
        const std::uint64_t r = adjusted % c;
        std::uint64_t f = 0;
        if (p != 0) {
            if (candidate.proportionalFraction) {
                f = r * p / c;
            } else if (candidate.subUnitFraction) {
                f = i > 0 && mUnits[i - 1].divisor != 0 ? r / mUnits[i - 1].divisor : r;
            }
        }
        if (q == 0 && chosen) {
            break;
        }
        if (q < limit) {
            chosen = true;
            quotient = q;
            fraction = f;
            unit = &candidate;
        }
    }

    std::ostringstream out;
    const bool showFraction = decimals > 0 && fraction != 0;
    const std::string number = std::to_string(quotient);
    if (!noPadding) {
        const std::size_t field = decimals > 0 && !showFraction ? width + decimals + 1u : width;
        if (number.size() < field) {
            out << std::string(field - number.size(), ' ');
        }
    }
    out << number;
    if (unit != nullptr) {
        if (showFraction) {
            const std::string digitsText = std::to_string(fraction);
            out << unit->separator;
            if (digitsText.size() < decimals) {
                out << std::string(decimals - digitsText.size(), unit->fill);
            }
            out << digitsText;
        }
        out << unit->text;
    }
    return out.str();
}

std::string formatSizeText(std::uint64_t bytes, std::uint16_t digits, std::uint16_t decimals)
{
    static const SizeTextFormatter formatter(Utilities::generateTwoPowerOfXSizes());
    return formatter.format(bytes, digits, decimals, false);
}

} // namespace Tovra::Disk
