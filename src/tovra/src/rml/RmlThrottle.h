// The send-rate limit: bytes sent per 15-tick bucket over a ring of 128
// buckets, with windows of 1 to 128 buckets each under its own limit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tovra {

class RmlThrottle {
public:
    static constexpr std::size_t kBuckets = 128;
    static constexpr std::uint32_t kTicksPerBucket = 15;

    // Megabytes per minute; 0 turns the throttle off. The buckets are kept.
    void setRate(std::uint32_t megabytesPerMinute);
    bool on() const { return rate_ != 0; }
    std::uint32_t limit(std::size_t i) const { return limits_[i]; }
    // Adds a sent segment to the present bucket.
    void sent(std::uint32_t now, std::uint32_t bytes);
    // How many bytes may go now; 0 closes the throttle until reopenTick().
    std::uint32_t window(std::uint32_t now, std::uint32_t minimum);
    bool throttled() const { return throttled_; }
    std::uint32_t reopenTick() const { return reopen_; }
    void advance(std::uint32_t now);

private:
    std::uint32_t rate_ = 0;
    std::uint32_t limits_[8] = {};
    std::uint32_t buckets_[kBuckets] = {};
    std::size_t current_ = 0;
    std::uint32_t bucketStart_ = 0;
    bool started_ = false;
    bool throttled_ = false;
    std::uint32_t reopen_ = 0;
    std::uint32_t lastWindow_ = 0xFFFFFFFFu;
};

} // namespace Tovra
