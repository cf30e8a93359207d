// A list of shared objects reused by later requests. An entry is free when
// the pool holds its only reference and poolEntryIsIdle says it has nothing
// in flight. The list only grows; entries live until the pool goes. Taking
// an entry is locked: a reading thread of its own (an image read ahead)
// takes requests beside the main thread.
#pragma once

#include "Core/Trace.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Tovra::Win32 {

// Whether a free entry may be handed out again (overloaded for objects that
// can still be in use by the system after their last holder let go).
template <class T>
bool poolEntryIsIdle(T&)
{
    return true;
}

template <class T>
class SimplePool {
public:
    SimplePool() { Core::TraceScope scope("SimplePool", "constructor"); }
    ~SimplePool() { Core::TraceScope scope("SimplePool", "destructor"); }
    SimplePool(const SimplePool&) = delete;
    SimplePool& operator=(const SimplePool&) = delete;

    // The first free entry, or a new one appended to the list.
    std::shared_ptr<T> acquire()
    {
        const std::lock_guard<std::mutex> lock(mLock);
        for (const std::shared_ptr<T>& entry : mEntries)
            if (entry.use_count() == 1 && poolEntryIsIdle(*entry))
                return entry;
        mEntries.push_back(std::make_shared<T>());
        return mEntries.back();
    }

    std::size_t size() const
    {
        const std::lock_guard<std::mutex> lock(mLock);
        return mEntries.size();
    }
    std::shared_ptr<T> entry(std::size_t index) const
    {
        const std::lock_guard<std::mutex> lock(mLock);
        return mEntries[index];
    }

private:
    mutable std::mutex mLock;
    std::vector<std::shared_ptr<T>> mEntries;
};

} // namespace Tovra::Win32
