// The progress record of a running operation, in the units the progress
// screen shows.
#pragma once

#include <cstdint>

namespace Tovra {

struct ProgressInfo {
    std::int64_t mbCopied = 0;
    std::int64_t mbRemaining = 0;
    std::int64_t totalMb = 0;
    std::int32_t timeRemaining = 0; // seconds
    std::int32_t timeElapsed = 0;   // whole seconds since the start
    std::int32_t waitedSeconds = 0; // waits for media or peers, left out of the speed
    std::int64_t speed = 0;         // MB per minute
    std::int32_t percent = 0;
    std::int32_t percentRemaining = 0;
};

} // namespace Tovra
