// The one millisecond clock of the system, found through the service manager.
#pragma once

#include "Utilities/KeepAlive/StopwatchClock.h"

namespace Tovra::Hal {

// Registered as "Timer" with the level-1 services; found by class. Its
// operations (now, ticksPerMillisecond, granularity, difference) are those
// of the clock a Stopwatch reads.
class Timer : public Utilities::StopwatchClock {
public:
    ~Timer() override = default;

    const char* getName() const override { return "Timer"; }
};

} // namespace Tovra::Hal
