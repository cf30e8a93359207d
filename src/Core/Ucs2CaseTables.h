// Hashed case-pair tables behind ucs2LowerChar and ucs2UpperChar.
#pragma once

#include <cstdint>

namespace Tovra::ExtLib::CaseTables {

// Pairs {unit, partner} in 128 buckets chosen by the unit's low 7 bits.
// Bucket b holds the cells bounds[b] .. bounds[b + 1] - 1; a unit's cell is
// ((unit ^ salts[b]) % size) + bounds[b], the modulo taken through
// reciprocals[b] = 0xFFFFFFFF / size.
struct HashedPairTable {
    const std::uint16_t* pairs;
    const std::uint16_t* bounds;
    const std::uint16_t* salts;
    const std::uint32_t* reciprocals;
};

extern const HashedPairTable kLower;
extern const HashedPairTable kUpper;

} // namespace Tovra::ExtLib::CaseTables
