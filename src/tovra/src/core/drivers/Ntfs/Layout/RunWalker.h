// The run list (mapping pairs) of a non-resident attribute walked run by
// run, and the run that holds a VCN.
#pragma once

#include <cstdint>

namespace Tovra::Ntfs {

class NtfsDriverContext;

struct DecodedRun {
    std::int64_t vcn = 0;    // first VCN of the run
    std::int64_t length = 0; // clusters
    std::int64_t offset = 0; // stored distance from the previous run's LCN
    std::int64_t lcn = 0;    // running sum of the offsets
    bool sparse = false;     // no offset bytes
};

// Walks the mapping-pairs area [attribute + mapping pairs offset,
// attribute + length) run by run. A pair that runs past the area is internal
// error 25010, one that cannot be decoded 25061 (the attribute is made the
// diagnostic record first).
class RunWalker {
public:
    RunWalker(NtfsDriverContext& driver, const std::uint8_t* attribute);
    // From start (inside the attribute) instead of its mapping pairs offset.
    RunWalker(NtfsDriverContext& driver, const std::uint8_t* attribute, const std::uint8_t* start);
    // False at the terminator or when the walk has left the area.
    bool next(DecodedRun& run);
    // The walk ended because the area ended before a terminator.
    bool leftArea() const noexcept { return leftArea_; }
    const std::uint8_t* position() const noexcept { return cursor_; }
    const std::uint8_t* areaStart() const noexcept { return start_; }
    const std::uint8_t* areaEnd() const noexcept { return end_; }

private:
    NtfsDriverContext& driver_;
    const std::uint8_t* attribute_;
    const std::uint8_t* start_;
    const std::uint8_t* cursor_;
    const std::uint8_t* end_;
    std::int64_t vcn_;
    std::int64_t lcn_ = 0;
    bool leftArea_ = false;
};

bool VCNtoLCN(NtfsDriverContext& driver, const std::uint8_t* attribute, std::int64_t vcn, std::int64_t& runStart,
              std::int64_t& runLength, std::int64_t& lcn, std::int64_t& lengthIfReal);

} // namespace Tovra::Ntfs
