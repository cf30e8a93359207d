#include "Utilities/KeepAlive/KeepAliveManager.h"

#include "Core/Trace.h"

#include <algorithm>

namespace Tovra::Utilities {

namespace {

const char* const kClassName = "KeepAliveManager";

constexpr std::uint32_t kCycleIntervalMs = 1000;

} // namespace

KeepAliveManager::KeepAliveManager(Corvane::CorvaneMgr& manager) : manager_(manager)
{
    Core::TraceScope scope(kClassName, "ctor");
}

KeepAliveManager::~KeepAliveManager()
{
    Core::TraceScope scope(kClassName, "dtor");
    callbacks_.clear();
}

const char* KeepAliveManager::getName() const
{
    return kClassName;
}

void KeepAliveManager::registerFunction(Function function)
{
    Core::TraceScope scope(kClassName, "registerFunction");
    callbacks_.push_back(function);
}

void KeepAliveManager::deregisterFunction(Function function)
{
    Core::TraceScope scope(kClassName, "deregisterFunction");
    auto it = std::find(callbacks_.begin(), callbacks_.end(), function);
    if (it != callbacks_.end()) {
        callbacks_.erase(it);
    }
}

void KeepAliveManager::poll()
{
    if (std::this_thread::get_id() != owner_ || active_ != 0 || callbacks_.empty() || !stopwatch_.hasElapsed(kCycleIntervalMs)) {
        return;
    }

    // Ends the cycle also when a function throws (a user abort raised from
    // the message pump), so that later polls run the list again.
    struct CycleGuard {
        KeepAliveManager& owner;
        explicit CycleGuard(KeepAliveManager& m) : owner(m) { ++owner.active_; }
        ~CycleGuard()
        {
            owner.stopwatch_.restart();
            --owner.active_;
        }
        CycleGuard(const CycleGuard&) = delete;
        CycleGuard& operator=(const CycleGuard&) = delete;
    } guard(*this);

    // The length is read before each call: a function registered during the
    // cycle runs in the same cycle.
    for (std::size_t i = 0; i < callbacks_.size(); ++i) {
        callbacks_[i]();
    }
}

} // namespace Tovra::Utilities
