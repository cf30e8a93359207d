/*
 * Keeps accumulators in a queue and compares them from its front: add drains it down to the two
 * limits, compareAll empties it, both through compareOldest.
 */
#include "TovraImageFile/TovraImageFileCommon/CrcComparisons.h"

#include <utility>

namespace Tovra {

// With no pending allowed the gathered allowance is dropped too, or gathered accumulators would
// stay queued instead of being compared on add.
CrcComparisons::CrcComparisons(std::size_t mostPending, std::size_t mostGathered)
    : mostPending_(mostPending), mostGathered_(mostPending == 0 ? 0 : mostGathered)
{
}

CrcComparisons::~CrcComparisons() = default;

void CrcComparisons::add(std::unique_ptr<Crc32Accumulator> crc, std::uint32_t stored, Mismatch mismatch)
{
    if (!crc->gathered())
        ++ungathered_;
    pending_.push_back({std::move(crc), stored, std::move(mismatch)});
    ++added_;
    while ((ungathered_ > mostPending_ || pending_.size() > mostPending_ + mostGathered_) && compareOldest()) {
    }
}

bool CrcComparisons::compareOldest()
{
    if (pending_.empty() || stopped_)
        return false;
    Pending oldest = std::move(pending_.front());
    pending_.pop_front();
    if (!oldest.crc->gathered())
        --ungathered_;
    // Set before value and mismatch run, as either may throw; the flag then stays set and later
    // calls return false.
    stopped_ = true;
    const std::uint32_t computed = oldest.crc->value();
    // A mismatch that returns lets the run go on.
    if (computed != oldest.stored)
        oldest.mismatch(oldest.stored, computed);
    ++passed_;
    if (onPassed)
        onPassed(passed_);
    stopped_ = false;
    return true;
}

void CrcComparisons::compareAll()
{
    while (compareOldest()) {
    }
}

} // namespace Tovra
