// The clock a Stopwatch reads: the one millisecond clock of the system, a
// service found by class through the service manager. The Timer service of
// the platform layer is this clock.
#pragma once

#include "Core/CorvaneObject.h"

#include <cstdint>

namespace Tovra::Utilities {

class StopwatchClock : public Corvane::CorvaneObject {
public:
    ~StopwatchClock() override = default;

    // The current tick; wraps at 2^32.
    virtual std::uint32_t now() = 0;
    virtual std::uint32_t ticksPerMillisecond() = 0;
    // The smallest step by which now() advances, in ticks; never 0.
    virtual std::uint32_t granularity() = 0;
    // later - earlier, right across the wrap of the counter.
    virtual std::uint32_t difference(std::uint32_t later, std::uint32_t earlier) = 0;
};

} // namespace Tovra::Utilities
