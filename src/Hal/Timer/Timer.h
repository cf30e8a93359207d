// The one millisecond clock of the system, found through the service manager.
#pragma once

#include "Core/CorvaneObject.h"

#include <cstdint>

namespace Tovra::Hal {

// Registered as "Timer" with the level-1 services; found by class.
class Timer : public Corvane::CorvaneObject {
public:
    ~Timer() override = default;

    const char* getName() const override { return "Timer"; }

    // The current tick; wraps at 2^32.
    virtual std::uint32_t now() = 0;
    virtual std::uint32_t ticksPerMillisecond() = 0;
    // The smallest step by which now() advances, in ticks; never 0.
    virtual std::uint32_t granularity() = 0;
    // later - earlier, right across the wrap of the counter.
    virtual std::uint32_t difference(std::uint32_t later, std::uint32_t earlier) = 0;
};

} // namespace Tovra::Hal
