// A list of shared objects reused by later requests. An entry is free when
// the pool holds its only reference and poolEntryIsIdle says it has nothing
// in flight. The list only grows; entries live until the pool goes.
#pragma once

#include "Core/Trace.h"

#include <memory>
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
        for (const std::shared_ptr<T>& entry : mEntries)
            if (entry.use_count() == 1 && poolEntryIsIdle(*entry))
                return entry;
        mEntries.push_back(std::make_shared<T>());
        return mEntries.back();
    }

    std::size_t size() const noexcept { return mEntries.size(); }
    const std::shared_ptr<T>& entry(std::size_t index) const { return mEntries[index]; }

private:
    std::vector<std::shared_ptr<T>> mEntries;
};

} // namespace Tovra::Win32
