// The binary unit scale that sizes are shown in (B, KB, ... EB).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Utilities {

struct SizeUnit {
    std::uint64_t divisor; // the unit's size in bytes
    std::string text;      // printed after the number
    // The remainder is shown as decimal digits of the unit.
    bool proportionalFraction;
    // The remainder is shown in the next smaller unit instead.
    bool subUnitFraction;
    char separator; // between the quotient and the fraction
    char fill;      // pads the fraction digits on the left
};

// B, KB, MB, GB, TB, PB, EB: powers of 1024 in ascending order. Only the byte
// unit has no fraction. A fresh list on every call.
std::vector<SizeUnit> generateTwoPowerOfXSizes();

} // namespace Tovra::Utilities
