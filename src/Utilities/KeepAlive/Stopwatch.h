// Measures intervals in milliseconds against the Timer service (the
// StopwatchClock).
#pragma once

#include <cstdint>

namespace Tovra::Utilities {

class StopwatchClock;

class Stopwatch {
public:
    // Finds the Timer service (an assertion fails when none is registered,
    // and the constructor then throws the XAssert), takes its granularity
    // and starts at the current tick.
    Stopwatch();

    // Milliseconds since the start.
    std::uint32_t elapsed() const;
    // True when more than ms plus one granularity step has passed (the sum
    // stops at 2^32 - 1).
    bool hasElapsed(std::uint32_t ms) const;
    // Starts again at the current tick; gives the new start.
    std::uint32_t restart();

private:
    StopwatchClock* timer_;
    std::uint32_t granularity_;
    std::uint32_t start_;
};

} // namespace Tovra::Utilities
