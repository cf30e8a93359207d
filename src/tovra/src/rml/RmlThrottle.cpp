#include "tovra/src/rml/RmlThrottle.h"

#include "tovra/src/rml/TransportLog.h"

namespace Tovra {

void RmlThrottle::setRate(std::uint32_t megabytesPerMinute)
{
    rate_ = megabytesPerMinute;
    const double x = static_cast<double>(megabytesPerMinute) * 1024.0 * 1024.0 * 0.032 / 129.0;
    MCastLogPrintf(20, "Throttle value:%lu mb/min\n", static_cast<unsigned long>(megabytesPerMinute));
    MCastLogPrintf(20, "Length of tick in seconds:%f\n", 0.001);
    MCastLogPrintf(20, "Ticks per throttle bucket:%lu\n", static_cast<unsigned long>(kTicksPerBucket));
    for (int i = 0; i < 8; ++i) {
        limits_[i] = static_cast<std::uint32_t>(x * static_cast<double>((1u << i) + 1));
        MCastLogPrintf(20, "Throttle byte count limit[%d] = %lu\n", i, static_cast<unsigned long>(limits_[i]));
    }
}

void RmlThrottle::advance(std::uint32_t now)
{
    if (!started_) {
        started_ = true;
        bucketStart_ = now - now % kTicksPerBucket;
        return;
    }
    std::uint32_t n = (now - bucketStart_) / kTicksPerBucket;
    if (n > kBuckets)
        n = kBuckets;
    for (std::uint32_t i = 0; i < n; ++i) {
        current_ = (current_ + 1) % kBuckets;
        buckets_[current_] = 0;
    }
    if (n > 0)
        bucketStart_ = now - now % kTicksPerBucket;
}

void RmlThrottle::sent(std::uint32_t now, std::uint32_t bytes)
{
    advance(now);
    buckets_[current_] += bytes;
}

std::uint32_t RmlThrottle::window(std::uint32_t now, std::uint32_t minimum)
{
    throttled_ = false;
    advance(now);
    std::uint32_t smallest = limits_[7];
    for (std::size_t k = 1, index = 0; k <= kBuckets; k *= 2, ++index) {
        std::int64_t rest = limits_[index];
        std::size_t walked = 0;
        bool closed = false;
        for (; walked < k; ++walked) {
            rest -= buckets_[(current_ + kBuckets - walked) % kBuckets];
            if (rest < static_cast<std::int64_t>(minimum)) {
                closed = true;
                break;
            }
        }
        if (closed) {
            rest = 0;
            // The bucket that closed it leaves the window after this many.
            const std::uint32_t at = static_cast<std::uint32_t>(k - walked) * kTicksPerBucket + bucketStart_;
            if (!throttled_ || static_cast<std::int32_t>(at - reopen_) < 0)
                reopen_ = at;
            throttled_ = true;
        }
        if (static_cast<std::uint32_t>(rest) < smallest)
            smallest = static_cast<std::uint32_t>(rest);
    }
    if (smallest != lastWindow_) {
        MCastLogPrintf(10, "Throttle window %lu\n", static_cast<unsigned long>(smallest));
        lastWindow_ = smallest;
    }
    return smallest;
}

} // namespace Tovra
