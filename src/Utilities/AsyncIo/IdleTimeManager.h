// Lends the time the program spends waiting to background work: consumers
// get turns whenever a waiting loop calls idle.
#pragma once

#include "Core/Trace.h"
#include "Core/CorvaneObject.h"

#include <cstdint>
#include <vector>

namespace Corvane {
class CorvaneMgr;
}

namespace Tovra::Utilities {

// A level-1 service; main thread only. Construction and destruction are
// inline so that code below the Utilities library can name the class.
class IdleTimeManager : public Corvane::CorvaneObject {
public:
    // Takes part from construction to destruction.
    class Consumer {
    public:
        explicit Consumer(Corvane::CorvaneMgr& manager);
        virtual ~Consumer();
        Consumer(const Consumer&) = delete;
        Consumer& operator=(const Consumer&) = delete;

        // One small unit of background work; true when there was any.
        virtual bool doIdleWork() = 0;

    protected:
        Corvane::CorvaneMgr& mManager;
    };

    explicit IdleTimeManager(Corvane::CorvaneMgr& manager) : mManager(&manager)
    {
        Core::TraceScope scope("IdleTimeManager", "ctor");
    }
    // Frees the list without calling the consumers.
    ~IdleTimeManager() override { Core::TraceScope scope("IdleTimeManager", "dtor"); }

    const char* getName() const override { return "IdleTimeManager"; }

    // Appends; the same consumer may be listed more than once.
    void registerConsumer(Consumer* consumer);
    // Removes the first occurrence (if any) and restarts the turns at the
    // first consumer.
    void deregisterConsumer(Consumer* consumer);

    // One turn for each consumer listed at the start of the call, from the
    // next turn on; true when none of them had work.
    bool idle();

private:
    std::uint64_t mNextTurn = 0;
    Corvane::CorvaneMgr* mManager;
    std::vector<Consumer*> mConsumers;
};

} // namespace Tovra::Utilities
