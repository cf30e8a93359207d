// Self-registration lists of objects built before the program's entry runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Tovra::Core {

template <typename Entry>
class StaticRegistry {
public:
    StaticRegistry() = default;
    StaticRegistry(const StaticRegistry&) = delete;
    StaticRegistry& operator=(const StaticRegistry&) = delete;
    virtual ~StaticRegistry() = default;

    virtual void sort() {}
    virtual void releaseIfEmpty() {}

    std::size_t size() const noexcept { return entries_.size(); }
    Entry get(std::size_t index) const { return entries_[index]; }

protected:
    std::vector<Entry> entries_;
};

// Kept sorted by Less; entries that compare equal stay in the order added.
// A process-wide instance made on the heap passes the accessor of the pointer
// that holds it: when its last entry is removed it deletes itself and clears
// that pointer, so the next use makes a new, empty instance.
template <typename Entry, typename Less>
class PrioritisedStaticRegistry : public StaticRegistry<Entry> {
public:
    using InstanceSlot = PrioritisedStaticRegistry*& (*)();

    explicit PrioritisedStaticRegistry(InstanceSlot slot = nullptr) : slot_(slot) {}

    void add(Entry entry)
    {
        this->entries_.push_back(entry);
        sort();
    }

    // Removes the first entry equal to the given one, then releases the
    // process-wide instance when nothing is left. `this` may be gone after.
    void remove(Entry entry)
    {
        auto& entries = this->entries_;
        auto it = std::find(entries.begin(), entries.end(), entry);
        if (it != entries.end())
            entries.erase(it);
        releaseIfEmpty();
    }

    void sort() override { std::stable_sort(this->entries_.begin(), this->entries_.end(), Less()); }

    void releaseIfEmpty() override
    {
        if (!this->entries_.empty() || !slot_)
            return;
        PrioritisedStaticRegistry*& instance = slot_();
        if (instance == this) {
            instance = nullptr;
            delete this;
        }
    }

private:
    InstanceSlot slot_;
};

} // namespace Tovra::Core
