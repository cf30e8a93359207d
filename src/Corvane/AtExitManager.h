// The exit manager: clean-up functions run last-registered-first at the end
// of the run, or only the critical ones on the abort path.
#pragma once

#include "Core/CorvaneObject.h"

#include <vector>

namespace Tovra::Core {

class AtExitManager : public Corvane::CorvaneObject {
public:
    using Function = void (*)();

    // Becomes the process-wide instance. With criticalOnly set, destruction
    // without an earlier onShutdown runs only the critical functions.
    explicit AtExitManager(bool criticalOnly);
    // Runs what is left (see criticalOnly), then clears the process-wide
    // pointer when it names this manager.
    ~AtExitManager() override;

    const char* getName() const override;
    // Orderly end: runAll.
    void onShutdown() override;

    void registerFunction(Function function);
    void registerCriticalFunction(Function function);

    // Calls every function, last registered first, and empties the list.
    void runAll() noexcept;
    // Calls only the critical functions, last registered first; the others
    // are dropped. The list is empty afterwards.
    void criticalCleanup() noexcept;

    // A function registered while a pass runs is taken by the same pass.

private:
    struct Entry {
        Function function;
        bool critical;
    };

    std::vector<Entry> mEntries;
    bool mCriticalOnly;
};

// The newest living exit manager, or null.
AtExitManager* getAtExitManager() noexcept;
bool hasAtExitManager() noexcept;

} // namespace Tovra::Core
