// Fixed-size records by a 32-bit key, all zeros until set, of which at
// most a fixed budget of pages stays in memory: the pages used least
// lately go to an unnamed temporary file and come back when asked for.
// Where no temporary file can be had the pages stay in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Tovra::Ext {

class SpilledTable {
public:
    static constexpr std::uint32_t kPageRecords = 4096;
    static constexpr std::size_t kResidentBytes = 4u << 20;

    // Records of recordBytes; pages past residentBytes are spilled into a
    // file in folder (empty: TMPDIR, else /tmp).
    explicit SpilledTable(std::uint32_t recordBytes, std::size_t residentBytes = kResidentBytes,
                          std::string_view folder = {});
    ~SpilledTable();
    SpilledTable(const SpilledTable&) = delete;
    SpilledTable& operator=(const SpilledTable&) = delete;

    // Every record zeros again; the file goes.
    void clear();
    // The record of key: good until the next call.
    const std::uint8_t* find(std::uint32_t key);
    // The record of key to change.
    std::uint8_t* change(std::uint32_t key);

    std::size_t residentPages() const noexcept { return slots_.size(); }
    std::size_t spilledPages() const noexcept { return spilled_.size(); }

private:
    struct Slot {
        std::uint32_t page = 0;
        bool dirty = false;
        std::uint64_t used = 0;
        std::vector<std::uint8_t> bytes;
    };

    Slot& slotOf(std::uint32_t page);
    // A slot for another page: a new one within the budget, else the one
    // used least lately, written out first when changed.
    Slot& freeSlot();
    bool spill(Slot& slot);
    bool openFile();
    std::size_t pageBytes() const noexcept { return std::size_t{recordBytes_} * kPageRecords; }

    std::uint32_t recordBytes_;
    std::size_t mostSlots_;
    std::string folder_;
    std::vector<Slot> slots_;
    std::unordered_map<std::uint32_t, std::size_t> slotByPage_;
    // Pages in the file.
    std::unordered_set<std::uint32_t> spilled_;
    std::uint64_t clock_ = 0;
    int file_ = -1;
    // The file could not be had: nothing more is spilled.
    bool noFile_ = false;
};

// A spilled table of records of one plain type.
template <typename T>
class SpilledRecords {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    explicit SpilledRecords(std::size_t residentBytes = SpilledTable::kResidentBytes, std::string_view folder = {})
        : table_(sizeof(T), residentBytes, folder)
    {
    }

    T get(std::uint32_t key)
    {
        T value;
        std::memcpy(&value, table_.find(key), sizeof value);
        return value;
    }
    void put(std::uint32_t key, const T& value) { std::memcpy(table_.change(key), &value, sizeof value); }
    // The record of key to change in place: good until the next call.
    T& operator[](std::uint32_t key) { return *std::launder(reinterpret_cast<T*>(table_.change(key))); }
    void clear() { table_.clear(); }
    const SpilledTable& table() const noexcept { return table_; }

private:
    SpilledTable table_;
};

} // namespace Tovra::Ext
