// Compiled-in message tables and the process-wide registry of them.
//
// A message id is 32 bits: the high 16 name the table (0x1B the imaging
// program, 0x11 filesystem access and virtual disks, 0x05 disk library,
// 0x04 utilities), the low 16 the message. Id 0 means no message.
#pragma once

#include "Core/StaticRegistry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Tovra::Utilities {

struct StringTableEntry {
    const char* idName; // upper case with underscores, unique over all tables
    std::uint64_t id;   // the message id; upper 32 bits are 0
    const char* text;   // English text
};

// Registration list for objects built during static initialisation, in the
// order they were added. It is created on first use and destroys itself when
// its last entry is removed; the next use starts a fresh, empty one.
template <class Entry>
class SimpleStaticRegistry : public Tovra::Core::StaticRegistry<Entry> {
public:
    // The process-wide instance, created when missing.
    static SimpleStaticRegistry& instance()
    {
        if (instance_ == nullptr) {
            instance_ = new SimpleStaticRegistry();
        }
        return *instance_;
    }
    // Whether the process-wide instance exists right now.
    static bool exists() noexcept { return instance_ != nullptr; }

    void add(Entry entry)
    {
        this->entries_.push_back(entry);
        this->sort();
    }
    // Removes the first occurrence; the others keep their order. Destroys
    // the registry when it becomes empty: do not use *this afterwards.
    void remove(Entry entry)
    {
        auto& entries = this->entries_;
        auto it = std::find(entries.begin(), entries.end(), entry);
        if (it != entries.end()) {
            entries.erase(it);
        }
        this->releaseIfEmpty();
    }

    void releaseIfEmpty() override
    {
        if (this->entries_.empty() && instance_ == this) {
            instance_ = nullptr;
            delete this;
        }
    }

private:
    SimpleStaticRegistry() = default;

    static inline SimpleStaticRegistry* instance_ = nullptr;
};

// One message table: the range of its constant entries. Registers itself on
// construction and removes itself on destruction.
class StringTable {
public:
    StringTable(const StringTableEntry* entries, std::size_t count);
    ~StringTable();
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    const StringTableEntry* begin() const noexcept { return begin_; }
    const StringTableEntry* end() const noexcept { return end_; }
    std::size_t size() const noexcept { return static_cast<std::size_t>(end_ - begin_); }

    // The entry of an id or of a name (exact, case-sensitive), or null.
    const StringTableEntry* findById(std::uint32_t id) const noexcept;
    const StringTableEntry* findByName(std::string_view idName) const noexcept;

private:
    const StringTableEntry* begin_;
    const StringTableEntry* end_;
};

using StringTableRegistry = SimpleStaticRegistry<const StringTable*>;

// The registry of all message tables, in registration order; created on
// first use.
StringTableRegistry& getStringTableRegistry();

// Lookups over every registered table, in registry order; null when no table
// holds the id (id 0 never matches) or the name.
const StringTableEntry* findStringTableEntry(std::uint32_t id);
const StringTableEntry* findStringTableEntry(std::string_view idName);

// The utilities message table (ids 0x04....).
const StringTable& getUtilitiesStringTable();

} // namespace Tovra::Utilities
