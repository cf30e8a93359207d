/*
 * Records the open call scopes of each thread on a stack of its own and tells registered actions
 * as entries come and go. traceEnter finds the calling thread's stack through TraceStack::current,
 * remembers it in the scope and pushes; traceLeave pops that same stack. The lock covers the map
 * of stacks, not their entries or actions, so a stack must be used by one thread at a time.
 */
#include "Core/Trace.h"

#include "Platform/Windows.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <ostream>
#include <unordered_map>

namespace Tovra::Core {

namespace {

// Thread id -> that thread's stack. Kept until the process ends, so traced
// calls made by other static destructors at exit still find their stack.
struct TraceStackRegistry {
    CRITICAL_SECTION lock;
    std::unordered_map<DWORD, std::shared_ptr<TraceStack>> stacks;

    TraceStackRegistry() { InitializeCriticalSection(&lock); }
};

TraceStackRegistry& registry()
{
    // Initialisation of a local static is thread-safe, so threads that trace for the first time
    // together share one registry.
    static TraceStackRegistry* const instance = new TraceStackRegistry;
    return *instance;
}

// Saves the lock and the lookup on every scope after a thread's first.
thread_local TraceStack* t_currentStack = nullptr;

constexpr std::size_t kReservedEntries = 100;

} // namespace

TraceStack::TraceStack(const std::string& title) : title_(title)
{
    entries_.reserve(kReservedEntries);
}

TraceStack::TraceStack(const TraceStack& other) = default;
TraceStack& TraceStack::operator=(const TraceStack& other) = default;
TraceStack::~TraceStack() = default;

TraceStack* TraceStack::current()
{
    if (TraceStack* cached = t_currentStack)
        return cached;

    TraceStackRegistry& reg = registry();
    EnterCriticalSection(&reg.lock);
    TraceStack* result = nullptr;
    try {
        const DWORD id = GetCurrentThreadId();
        // A new id gets an empty slot; if make_shared then throws, the slot stays empty and the
        // next call fills it.
        auto& slot = reg.stacks[id];
        if (!slot)
            slot = std::make_shared<TraceStack>("Thread #" + std::to_string(id) + " Call Stack");
        result = slot.get();
    } catch (...) {
        LeaveCriticalSection(&reg.lock);
        throw;
    }
    LeaveCriticalSection(&reg.lock);
    // The bare pointer stays valid because the map keeps its shared_ptr and nothing here erases
    // it.
    t_currentStack = result;
    return result;
}

void TraceStack::push(const char* className, const char* methodName) noexcept
{
    try {
        // Stores the pointers, not the text, so both strings must outlive the entry and any copy
        // of the stack.
        entries_.push_back(Entry{className, methodName});
    } catch (...) {
        return; // the entry is dropped
    }
    // A traced call made by an action comes back here with busyCount_ at 1: its entry is recorded,
    // but no action runs, which prevents endless recursion.
    if (hasActions_ && busyCount_ == 0) {
        busyCount_ = 1;
        runActions(true);
        busyCount_ -= 1;
    }
}

void TraceStack::pop() noexcept
{
    if (entries_.empty())
        return;
    if (hasActions_ && busyCount_ == 0) {
        busyCount_ = 1;
        runActions(false);
        busyCount_ -= 1;
    }
    // Tested again because the actions have run since the first test.
    if (!entries_.empty())
        entries_.pop_back();
}

void TraceStack::runActions(bool pushing) noexcept
{
    // An action may add or remove actions while it runs: walk a snapshot and
    // skip the ones that are no longer registered.
    TraceAction* local[8];
    std::vector<TraceAction*> spill;
    TraceAction** snapshot = local;
    const std::size_t count = actions_.size();
    const unsigned version = actionsVersion_;
    // Up to eight actions fit in local without allocating; nine or more go to spill, and if that
    // copy fails no action hears of this event.
    if (count > std::size(local)) {
        try {
            spill = actions_;
        } catch (...) {
            return;
        }
        snapshot = spill.data();
    } else {
        std::copy(actions_.begin(), actions_.end(), local);
    }
    for (std::size_t n = 0; n < count; ++n) {
        // With three actions, a push calls 0, 1, 2 and a pop calls 2, 1, 0, so their work nests.
        TraceAction* action = snapshot[pushing ? n : count - 1 - n];
        // An unchanged version proves the snapshot current and saves the search. After a change,
        // only the pointer is compared, so an action already destroyed is not touched.
        if (actionsVersion_ != version) {
            if (std::find(actions_.begin(), actions_.end(), action) == actions_.end())
                continue;
        }
        if (pushing)
            action->onPush();
        else
            action->onPop();
    }
}

void TraceStack::top(const char*& className, const char*& methodName) const noexcept
{
    const Entry& entry = entries_.back();
    className = entry.className;
    methodName = entry.methodName;
}

void TraceStack::get(std::size_t index, const char*& className, const char*& methodName) const noexcept
{
    const Entry& entry = entries_[index];
    className = entry.className;
    methodName = entry.methodName;
}

std::ostream& TraceStack::write(std::ostream& out) const
{
    out << title_ << std::endl;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        // Entries from traceEnterFunction have a null class name and print without the "::".
        if (it->className)
            out << it->className << "::";
        out << (it->methodName ? it->methodName : "") << std::endl;
    }
    out << std::endl;
    return out;
}

void TraceStack::addAction(TraceAction* action) noexcept
{
    try {
        actions_.push_back(action);
    } catch (...) {
        return; // not registered
    }
    ++actionsVersion_;
    hasActions_ = true;
}

void TraceStack::removeAction(TraceAction* action) noexcept
{
    actions_.erase(std::remove(actions_.begin(), actions_.end(), action), actions_.end());
    ++actionsVersion_;
    hasActions_ = !actions_.empty();
}

TraceAction::TraceAction(TraceStack& stack) : stack_(&stack)
{
    stack_->addAction(this);
}

TraceAction::~TraceAction()
{
    stack_->removeAction(this);
}

TraceActionBlock::TraceActionBlock(TraceStack& stack) noexcept : stack_(&stack)
{
    // Counted rather than flagged, so blocks can nest: with two alive, actions resume only after
    // both are gone.
    stack_->busyCount_ += 1;
}

TraceActionBlock::~TraceActionBlock()
{
    stack_->busyCount_ -= 1;
}

void traceEnter(TraceScope& scope, const char* className, const char* methodName) noexcept
{
    TraceStack* stack = nullptr;
    try {
        stack = TraceStack::current();
    } catch (...) {
        scope.stack_ = nullptr; // no stack could be made: the scope is not recorded
        return;
    }
    scope.stack_ = stack;
    stack->push(className, methodName);
}

void traceEnterFunction(TraceScope& scope, const char* name) noexcept
{
    traceEnter(scope, nullptr, name);
}

void traceLeave(TraceScope& scope) noexcept
{
    if (scope.stack_)
        scope.stack_->pop();
}

} // namespace Tovra::Core
