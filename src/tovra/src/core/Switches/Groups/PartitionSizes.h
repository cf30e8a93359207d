// Sizes of destination partitions given on the command line (the sze keys of
// CLONE and the SZE switch), kept for the destination-layout code.
#pragma once

#include <cstdint>
#include <map>

namespace Tovra {

struct PartitionSize {
    enum class Kind { Fixed, Variable, Percent, Megabytes };
    Kind kind = Kind::Variable;
    std::uint64_t amount = 0; // per cent or megabytes
};

// Partition number (from 1) to its size; a later size replaces an earlier.
std::map<int, PartitionSize>& destinationPartitionSizes();

// Records one size text N=value: value F (fixed), V (variable), nP (per
// cent, at most 100) or nM (megabytes), letters in any case. Anything else
// raises the usage error of SZE.
void StorePartSize(const char* text);

} // namespace Tovra
