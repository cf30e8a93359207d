#include "Corvane/AtExitManager.h"

#include "Core/Trace.h"

namespace Tovra::Core {

namespace {

const char* const kClassName = "AtExitManager";

AtExitManager* gInstance = nullptr;

// Clean-up functions must not throw; should one do so, the others still run.
void callQuietly(AtExitManager::Function function) noexcept
{
    try {
        function();
    } catch (...) {
    }
}

} // namespace

AtExitManager::AtExitManager(bool criticalOnly)
    : mCriticalOnly(criticalOnly)
{
    TraceScope scope(kClassName, "constructor");
    gInstance = this;
}

AtExitManager::~AtExitManager()
{
    TraceScope scope(kClassName, "destructor");
    if (mCriticalOnly) {
        criticalCleanup();
    } else {
        runAll();
    }
    if (gInstance == this) {
        gInstance = nullptr;
    }
}

const char* AtExitManager::getName() const
{
    return "AtExitManager";
}

void AtExitManager::onShutdown()
{
    runAll();
}

void AtExitManager::registerFunction(Function function)
{
    TraceScope scope(kClassName, "registerFunction");
    mEntries.push_back(Entry{function, false});
}

void AtExitManager::registerCriticalFunction(Function function)
{
    TraceScope scope(kClassName, "registerCriticalFunction");
    mEntries.push_back(Entry{function, true});
}

void AtExitManager::runAll() noexcept
{
    // The entry leaves the list before its function runs, so that a function
    // registered meanwhile is not removed in its place.
    while (!mEntries.empty()) {
        const Entry entry = mEntries.back();
        mEntries.pop_back();
        if (entry.function != nullptr) {
            callQuietly(entry.function);
        }
    }
}

void AtExitManager::criticalCleanup() noexcept
{
    TraceScope scope(kClassName, "criticalCleanup");
    while (!mEntries.empty()) {
        const Entry entry = mEntries.back();
        mEntries.pop_back();
        if (entry.critical && entry.function != nullptr) {
            callQuietly(entry.function);
        }
    }
}

AtExitManager* getAtExitManager() noexcept
{
    return gInstance;
}

bool hasAtExitManager() noexcept
{
    return gInstance != nullptr;
}

} // namespace Tovra::Core
