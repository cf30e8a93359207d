// Progress of a long operation: percent, elapsed and remaining time, rate.
#pragma once

#include "Filesystem/AltFilesystem/imglib/common/MicrosecondTimer.h"

#include <cstdint>

class Progress {
public:
    Progress();
    virtual ~Progress() = default;

    // A non-zero answer asks the caller to cancel.
    virtual int report(float percent, std::uint64_t elapsedSeconds, std::uint64_t remainingSeconds,
                       std::int64_t rate, const char* context) = 0;
    virtual int query() { return 0; }
    virtual void message(const char* text) = 0;
    virtual void flagChanged(std::uint8_t flag, std::intptr_t first, std::intptr_t second) {}

    void setTotal(std::uint64_t total);
    void addToTotal(std::uint64_t units) { mTotal += units; }
    std::uint64_t total() const { return mTotal; }
    // current -1: the stored current.
    int update(std::uint64_t current, const char* context);
    std::uint64_t current() const { return mCurrent; }
    std::int64_t rate() const { return mRate; }
    void setFlag(std::uint8_t flag, std::intptr_t first, std::intptr_t second);
    std::uint8_t flag() const { return mFlag; }

    static constexpr std::uint64_t kStoredCurrent = ~std::uint64_t{0};

private:
    MicrosecondTimer mClock;
    std::uint64_t mStartTime;
    std::uint64_t mTotal = 0;
    std::uint64_t mCurrent = 0;
    std::int64_t mRate = 0;
    std::uint64_t mSampleCurrent = 0;
    std::uint64_t mSampleSeconds = 0;
    std::uint8_t mFlag = 0;
};
