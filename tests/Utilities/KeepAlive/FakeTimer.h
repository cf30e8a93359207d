// A Timer service whose tick the test sets, registered with a live manager.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Hal/Timer/Timer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace KeepAliveTest {

class FakeTimer : public Tovra::Hal::Timer {
public:
    explicit FakeTimer(std::uint32_t granularity) : granularity_(granularity) {}

    std::uint32_t now() override { return now_; }
    std::uint32_t ticksPerMillisecond() override { return 1; }
    std::uint32_t granularity() override { return granularity_; }
    std::uint32_t difference(std::uint32_t later, std::uint32_t earlier) override { return later - earlier; }

    void set(std::uint32_t tick) { now_ = tick; }
    void advance(std::uint32_t ms) { now_ += ms; }

private:
    std::uint32_t granularity_;
    std::uint32_t now_ = 0;
};

// A live service manager holding a FakeTimer with granularity 16.
class TimerFixture : public ::testing::Test {
protected:
    static constexpr std::uint32_t kGranularity = 16;

    void SetUp() override
    {
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        timer_ = new FakeTimer(kGranularity);
        ASSERT_TRUE(manager_->addObject(timer_, false));
    }
    void TearDown() override { manager_.reset(); }

    Corvane::CorvaneMgr& manager() { return *manager_; }
    FakeTimer& timer() { return *timer_; }

private:
    std::unique_ptr<Corvane::CorvaneMgr> manager_;
    FakeTimer* timer_ = nullptr;
};

} // namespace KeepAliveTest
