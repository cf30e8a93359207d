// The timer over the system's millisecond tick count, and the sleep.
#pragma once

#include "Hal/Timer/Timer.h"

#include <functional>

namespace Tovra::Hal {

class TimerWin32 : public Timer {
public:
    // Where the ticks come from; GetTickCount unless a test gives its own.
    using TickSource = std::function<std::uint32_t()>;

    // Measures the granularity: reads the tick until it changes.
    TimerWin32();
    explicit TimerWin32(TickSource source);
    ~TimerWin32() override;

    std::uint32_t now() override;
    std::uint32_t ticksPerMillisecond() override;
    std::uint32_t granularity() override;
    std::uint32_t difference(std::uint32_t later, std::uint32_t earlier) override;

private:
    TickSource source_;
    std::uint32_t granularity_;
};

// Suspends the calling thread for at least that many milliseconds.
void sleepMilliseconds(std::uint32_t milliseconds);

} // namespace Tovra::Hal
