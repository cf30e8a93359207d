#include "Filesystem/AltFilesystem/imglib/common/MicrosecondTimer.h"

#include "Platform/Thread.h"
#include "Platform/Time.h"

#include <chrono>

namespace {

std::uint64_t gTicksPerSecond = 0;
std::uint64_t gTicksPerMicrosecond = 0;
bool gUsePerformanceCounter = false;

// The fallback counter: the processor's monotonic clock in nanoseconds.
std::uint64_t processorTicks()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void calibrate()
{
    LARGE_INTEGER frequency{};
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) {
        gTicksPerSecond = static_cast<std::uint64_t>(frequency.QuadPart);
        gUsePerformanceCounter = true;
    } else {
        gTicksPerSecond = 1000000000;
        gUsePerformanceCounter = false;
    }
    gTicksPerMicrosecond = gTicksPerSecond / 1000000;
}

std::uint64_t readCounter()
{
    if (gUsePerformanceCounter) {
        LARGE_INTEGER counter{};
        if (QueryPerformanceCounter(&counter)) {
            return static_cast<std::uint64_t>(counter.QuadPart);
        }
        // The counter stopped answering: the fallback counts in its own unit.
        gUsePerformanceCounter = false;
        gTicksPerSecond = 1000000000;
        gTicksPerMicrosecond = 1000;
    }
    return processorTicks();
}

} // namespace

MicrosecondTimer::MicrosecondTimer()
{
    if (gTicksPerSecond == 0) {
        calibrate();
    }
}

std::uint64_t MicrosecondTimer::now() const
{
    const std::uint64_t ticks = readCounter();
    if (gTicksPerMicrosecond != 0) {
        return ticks / gTicksPerMicrosecond;
    }
    // A counter slower than 1 MHz: scale up instead of dividing by zero.
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(ticks) * 1000000 / gTicksPerSecond);
}

std::uint64_t MicrosecondTimer::start(std::uint64_t period)
{
    mPeriod = period;
    mMark = now();
    return mMark;
}

std::uint64_t MicrosecondTimer::waitNext()
{
    std::uint64_t t = now();
    while (t < mMark + mPeriod) {
        Sleep(0);
        t = now();
    }
    mMark = t;
    return mMark;
}

std::uint64_t MicrosecondTimer::elapsedPeriods()
{
    const std::uint64_t t = now();
    const std::uint64_t n = mPeriod != 0 && t > mMark ? (t - mMark) / mPeriod : 0;
    if (n > 0) {
        mMark += n * mPeriod;
        return n;
    }
    waitNext();
    return 0;
}
