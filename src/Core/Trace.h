// Per-thread stack of open call scopes, its observers and the scope guard.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace Tovra::Core {

class TraceAction;

// One thread's open call scopes, outermost first. A copy (taken by traced
// exceptions) is only read and printed.
class TraceStack {
public:
    explicit TraceStack(const std::string& title);
    TraceStack(const TraceStack& other);
    TraceStack& operator=(const TraceStack& other);
    ~TraceStack();

    // The calling thread's stack, created on first use; never null.
    static TraceStack* current();

    void push(const char* className, const char* methodName) noexcept;
    void pop() noexcept;

    std::size_t size() const noexcept { return entries_.size(); }
    // No range tests: the caller makes sure the entry exists.
    void top(const char*& className, const char*& methodName) const noexcept;
    void get(std::size_t index, const char*& className, const char*& methodName) const noexcept;

    std::ostream& write(std::ostream& out) const;

    void addAction(TraceAction* action) noexcept;
    void removeAction(TraceAction* action) noexcept;

    const std::string& getTitle() const noexcept { return title_; }
    int getBusyCount() const noexcept { return busyCount_; }
    bool hasActions() const noexcept { return hasActions_; }

private:
    friend class TraceActionBlock;

    struct Entry {
        const char* className;
        const char* methodName;
    };

    void runActions(bool pushing) noexcept;

    std::vector<Entry> entries_;
    std::vector<TraceAction*> actions_;
    unsigned actionsVersion_ = 0;
    std::string title_;
    int busyCount_ = 0;
    bool hasActions_ = false;
};

// Observer of one stack's pushes and pops; registered for its lifetime.
class TraceAction {
public:
    explicit TraceAction(TraceStack& stack);
    virtual ~TraceAction();
    TraceAction(const TraceAction&) = delete;
    TraceAction& operator=(const TraceAction&) = delete;

    // Called after an entry was pushed; the new entry is the top.
    virtual void onPush() noexcept = 0;
    // Called before an entry is popped; the leaving entry is still the top.
    virtual void onPop() noexcept = 0;

    TraceStack& getStack() const noexcept { return *stack_; }

private:
    TraceStack* stack_;
};

// Keeps a stack's actions quiet while it lives; the stack goes on recording.
class TraceActionBlock {
public:
    explicit TraceActionBlock(TraceStack& stack) noexcept;
    ~TraceActionBlock();
    TraceActionBlock(const TraceActionBlock&) = delete;
    TraceActionBlock& operator=(const TraceActionBlock&) = delete;

private:
    TraceStack* stack_;
};

class TraceScope;

void traceEnter(TraceScope& scope, const char* className, const char* methodName) noexcept;
void traceEnterFunction(TraceScope& scope, const char* name) noexcept;
void traceLeave(TraceScope& scope) noexcept;

// Scope guard: opens the call scope on construction and closes it on the
// same stack when destroyed, also during stack unwinding.
class TraceScope {
public:
    TraceScope(const char* className, const char* methodName) noexcept
    {
        traceEnter(*this, className, methodName);
    }
    explicit TraceScope(const char* functionName) noexcept
    {
        traceEnterFunction(*this, functionName);
    }
    ~TraceScope() { traceLeave(*this); }
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

    TraceStack* getStack() const noexcept { return stack_; }

private:
    friend void traceEnter(TraceScope&, const char*, const char*) noexcept;
    friend void traceEnterFunction(TraceScope&, const char*) noexcept;
    friend void traceLeave(TraceScope&) noexcept;

    TraceStack* stack_ = nullptr;
};

} // namespace Tovra::Core
