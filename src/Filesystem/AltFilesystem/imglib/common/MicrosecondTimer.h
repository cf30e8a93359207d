// A microsecond clock with pacing: wait for the next period, or count the
// whole periods gone by.
#pragma once

#include <cstdint>

class MicrosecondTimer {
public:
    MicrosecondTimer();

    std::uint64_t now() const;
    std::uint64_t start(std::uint64_t period);
    std::uint64_t waitNext();
    std::uint64_t elapsedPeriods();

    std::uint64_t period() const { return mPeriod; }
    std::uint64_t mark() const { return mMark; }

private:
    std::uint64_t mPeriod = 0;
    std::uint64_t mMark = 0;
};
