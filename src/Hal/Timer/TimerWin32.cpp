#include "Hal/Timer/TimerWin32.h"

#include "Platform/Windows.h"

#include <utility>

namespace Tovra::Hal {

TimerWin32::TimerWin32() : TimerWin32(TickSource{}) {}

TimerWin32::TimerWin32(TickSource source) : source_(std::move(source)), granularity_(0)
{
    const std::uint32_t first = now();
    std::uint32_t next = first;
    while (next == first)
        next = now();
    granularity_ = difference(next, first);
}

TimerWin32::~TimerWin32() = default;

std::uint32_t TimerWin32::now()
{
    return source_ ? source_() : static_cast<std::uint32_t>(GetTickCount());
}

std::uint32_t TimerWin32::ticksPerMillisecond()
{
    return 1;
}

std::uint32_t TimerWin32::granularity()
{
    return granularity_;
}

std::uint32_t TimerWin32::difference(std::uint32_t later, std::uint32_t earlier)
{
    return later - earlier;
}

void sleepMilliseconds(std::uint32_t milliseconds)
{
    Sleep(milliseconds);
}

} // namespace Tovra::Hal
