#include "Utilities/KeepAlive/Stopwatch.h"

#include "Core/Assert.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/KeepAlive/StopwatchClock.h"

#include <cstdint>

namespace Tovra::Utilities {

namespace {

StopwatchClock& findTimer()
{
    StopwatchClock* timer = Corvane::CorvaneMgr::getStaticHandle().get<StopwatchClock>();
    if (timer == nullptr) {
        // The lookup has reported the failure; an abort server that returns
        // must not leave a stopwatch without a timer.
        throw Core::XAssert(TOVRA_HERE, "false");
    }
    return *timer;
}

} // namespace

Stopwatch::Stopwatch() : timer_(&findTimer()), granularity_(timer_->granularity()), start_(timer_->now())
{
}

std::uint32_t Stopwatch::elapsed() const
{
    return timer_->difference(timer_->now(), start_);
}

bool Stopwatch::hasElapsed(std::uint32_t ms) const
{
    // The limit saturates: a wait near 2^32 ms must not wrap to a short one.
    const std::uint32_t limit = ms > UINT32_MAX - granularity_ ? UINT32_MAX : ms + granularity_;
    return elapsed() > limit;
}

std::uint32_t Stopwatch::restart()
{
    start_ = timer_->now();
    return start_;
}

} // namespace Tovra::Utilities
