#include "Filesystem/AltFilesystem/imglib/common/Progress.h"

Progress::Progress() : mStartTime(mClock.now()) {}

void Progress::setTotal(std::uint64_t total)
{
    mTotal = total;
    mStartTime = mClock.now();
}

int Progress::update(std::uint64_t current, const char* context)
{
    if (current == kStoredCurrent) {
        current = mCurrent;
    }
    const std::uint64_t elapsed = (mClock.now() - mStartTime) / 1000000;
    float percent = 0;
    std::uint64_t remaining = 0;
    if (mTotal != 0 && current != 0) {
        const float fraction = static_cast<float>(current) / static_cast<float>(mTotal);
        percent = fraction * 100;
        const auto whole = static_cast<std::uint64_t>(static_cast<float>(elapsed) / fraction);
        remaining = whole > elapsed ? whole - elapsed : 0;
    }
    const auto d = static_cast<std::int64_t>(elapsed - mSampleSeconds);
    if (d >= 10) {
        const double mebibytes = static_cast<double>(current - mSampleCurrent) / 1048576.0;
        mRate = static_cast<std::int64_t>(mebibytes / (static_cast<double>(d) / 60.0));
        mSampleSeconds = elapsed;
        mSampleCurrent = current;
    } else if (d < 0) {
        mSampleSeconds = elapsed;
        mSampleCurrent = current;
    }
    mCurrent = current;
    return report(percent, elapsed, remaining, mRate, context);
}

void Progress::setFlag(std::uint8_t flag, std::intptr_t first, std::intptr_t second)
{
    if (flag != mFlag) {
        mFlag = flag;
        flagChanged(flag, first, second);
    }
}
