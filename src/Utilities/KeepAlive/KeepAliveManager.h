// Runs the registered keep-alive functions from inside long operations, at
// most about once a second and never from inside itself.
#pragma once

#include "Core/CorvaneObject.h"
#include "Utilities/KeepAlive/Stopwatch.h"

#include <cstdint>
#include <thread>
#include <vector>

namespace Corvane {
class CorvaneMgr;
}

namespace Tovra::Utilities {

// A level-1 service of the thread that made it (the main thread); nothing
// is locked, and a poll from any other thread returns at once.
class KeepAliveManager : public Corvane::CorvaneObject {
public:
    using Function = void (*)();

    // Needs the Timer service (see Stopwatch).
    explicit KeepAliveManager(Corvane::CorvaneMgr& manager);
    // Drops the list without calling the functions.
    ~KeepAliveManager() override;

    const char* getName() const override;

    // Appends; the same function may be listed more than once.
    void registerFunction(Function function);
    // Removes the first entry equal to function; a function that is not
    // listed leaves the list unchanged.
    void deregisterFunction(Function function);

    // Runs the list once more than one second (plus the timer's granularity)
    // has passed since the last cycle ended. Returns at once while a cycle
    // runs, when the list is empty, or on a thread other than its own.
    void poll();

    // Raised around work that must not pump messages (poll returns at once).
    void raiseActive() noexcept { ++active_; }
    void lowerActive() noexcept { --active_; }

private:
    std::vector<Function> callbacks_;
    Stopwatch stopwatch_;
    std::int32_t active_ = 0;
    std::thread::id owner_ = std::this_thread::get_id();
    Corvane::CorvaneMgr& manager_;
};

} // namespace Tovra::Utilities
