#include "Utilities/KeepAlive/Timer.h"

#include "Platform/Windows.h"

#include <chrono>
#include <thread>

namespace Tovra::Hal {

Timer::~Timer() = default;

const char* Timer::getName() const
{
    return "Timer";
}

TimerWin32::TimerWin32()
{
    const DWORD first = GetTickCount();
    DWORD next = first;
    while (next == first) {
        next = GetTickCount();
    }
    granularity_ = static_cast<std::uint32_t>(next - first);
}

TimerWin32::~TimerWin32() = default;

std::uint32_t TimerWin32::now()
{
    return static_cast<std::uint32_t>(GetTickCount());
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

void sleepMilliseconds(unsigned ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace Tovra::Hal
