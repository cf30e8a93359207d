// Entries in least-recently-used order under a numeric key: each entry names
// its neighbours by their keys. A sentinel under the largest key closes the
// circle; its next key names the most recent entry, its previous key the
// least recent one (the one to evict).
#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <utility>

namespace Tovra::Utilities {

template <class Key, class Value>
class KeyedLruList {
public:
    struct Entry {
        Value value{};
        Key previous = kEnd;
        Key next = kEnd;
    };

    // The sentinel's key: the end marker.
    static constexpr Key kEnd = std::numeric_limits<Key>::max();

    // capacity 0: no limit.
    explicit KeyedLruList(std::size_t capacity = 0) : capacity_(capacity) { entries_[kEnd]; }

    // Puts entry just after `after` (towards the least recent side); a
    // neighbour the map lacks is made with a default value.
    void linkAfter(Key entry, Key after)
    {
        Entry& self = entries_[entry];
        Entry& before = entries_[after];
        self.previous = after;
        self.next = before.next;
        entries_[self.next].previous = entry;
        before.next = entry;
    }

    // Joins the entry's neighbours; the entry keeps its own links.
    void unlink(Key entry)
    {
        Entry& self = entries_[entry];
        const Key previous = self.previous;
        const Key next = self.next;
        entries_[next].previous = previous;
        entries_[previous].next = next;
    }

    // A new entry, made the most recent; an entry already held only gets the value and is touched.
    Value& insert(Key key, Value value)
    {
        const bool held = contains(key);
        if (held)
            unlink(key);
        Entry& entry = entries_[key];
        entry.value = std::move(value);
        linkAfter(key, kEnd);
        return entry.value;
    }

    // Makes a held entry the most recent; false when it is not held.
    bool touch(Key key)
    {
        if (!contains(key))
            return false;
        unlink(key);
        linkAfter(key, kEnd);
        return true;
    }

    // Unlinks and erases a held entry; false when it is not held.
    bool erase(Key key)
    {
        if (!contains(key))
            return false;
        unlink(key);
        entries_.erase(key);
        return true;
    }

    // The held entry's value, or null.
    Value* find(Key key)
    {
        if (key == kEnd)
            return nullptr;
        auto at = entries_.find(key);
        return at == entries_.end() ? nullptr : &at->second.value;
    }
    bool contains(Key key) const { return key != kEnd && entries_.count(key) != 0; }

    // The entry used just after key: its key and value, or kEnd and null.
    std::pair<Key, Value*> newerThan(Key key)
    {
        auto at = entries_.find(key);
        if (at == entries_.end() || at->second.previous == kEnd)
            return {kEnd, nullptr};
        const Key newer = at->second.previous;
        return {newer, find(newer)};
    }

    Key mostRecent() const { return sentinel().next; }
    // The entry to evict; kEnd when the list is empty.
    Key leastRecent() const { return sentinel().previous; }
    const Entry& sentinel() const { return entries_.at(kEnd); }

    bool empty() const { return sentinel().next == kEnd; }
    // Counts the sentinel.
    std::size_t size() const { return entries_.size(); }
    std::size_t capacity() const { return capacity_; }
    bool full() const { return capacity_ != 0 && entries_.size() >= capacity_ + 1; }

private:
    std::size_t capacity_;
    std::map<Key, Entry> entries_;
};

} // namespace Tovra::Utilities
