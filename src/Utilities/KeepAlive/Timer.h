// The engine's millisecond tick service and the platform's sleep.
#pragma once

#include "Corvane/CorvaneObject.h"

#include <cstdint>

namespace Tovra::Hal {

// Registered as "Timer" with the level-1 services; found by class.
class Timer : public Corvane::CorvaneObject {
public:
    ~Timer() override;

    const char* getName() const override;

    // The current tick in milliseconds; wraps at 2^32.
    virtual std::uint32_t now() = 0;
    virtual std::uint32_t ticksPerMillisecond() = 0;
    // The smallest step the tick moves by, in milliseconds.
    virtual std::uint32_t granularity() = 0;
    // Milliseconds from earlier to later, across the wrap of the counter.
    virtual std::uint32_t difference(std::uint32_t later, std::uint32_t earlier) = 0;
};

// The timer over the system tick count (GetTickCount).
class TimerWin32 : public Timer {
public:
    // Measures the granularity: reads the tick count until it changes.
    TimerWin32();
    ~TimerWin32() override;

    std::uint32_t now() override;
    std::uint32_t ticksPerMillisecond() override;
    std::uint32_t granularity() override;
    std::uint32_t difference(std::uint32_t later, std::uint32_t earlier) override;

private:
    std::uint32_t granularity_;
};

// Suspends the calling thread for ms milliseconds.
void sleepMilliseconds(unsigned ms);

} // namespace Tovra::Hal
