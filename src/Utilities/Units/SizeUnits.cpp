/*
 * Builds the list of size units from two constant tables, the byte first and then the powers of
 * 1024, so that divisors ascend.
 */
#include "Utilities/Units/SizeUnits.h"

#include "Core/Trace.h"

#include <iterator>

namespace Tovra::Utilities {

namespace {

struct UnitRow {
    std::uint64_t divisor;
    const char* text;
    bool proportionalFraction;
};

constexpr UnitRow kBytes[] = {
    {1, "B", false},
};

// The shifted 1 is 64-bit because 1 << 40 and above don't fit in 32 bits.
constexpr UnitRow kMultiples[] = {
    {std::uint64_t{1} << 10, "KB", true}, {std::uint64_t{1} << 20, "MB", true}, {std::uint64_t{1} << 30, "GB", true},
    {std::uint64_t{1} << 40, "TB", true}, {std::uint64_t{1} << 50, "PB", true}, {std::uint64_t{1} << 60, "EB", true},
};

void append(std::vector<SizeUnit>& units, const UnitRow& row)
{
    // Each unit gets subUnitFraction off, '.' as separator and '0' as fill; the rows supply the
    // other three fields.
    units.push_back(SizeUnit{row.divisor, row.text, row.proportionalFraction, false, '.', '0'});
}

} // namespace

std::vector<SizeUnit> generateTwoPowerOfXSizes()
{
    Tovra::Core::TraceScope scope("generateTwoPowerOfXSizes");
    std::vector<SizeUnit> units;
    units.reserve(std::size(kBytes) + std::size(kMultiples));
    for (const UnitRow& row : kBytes)
        append(units, row);
    for (const UnitRow& row : kMultiples)
        append(units, row);
    return units;
}

} // namespace Tovra::Utilities
