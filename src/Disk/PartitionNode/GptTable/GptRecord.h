// A GPT partition entry array in memory: 128-byte entries in one buffer
// that copies share (the primary and alternate arrays of a disk are one).
#pragma once

#include "Utilities/Properties/Uuid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Disk {

inline constexpr std::uint32_t kGptEntrySize = 128;
inline constexpr std::size_t kGptNameLength = 36;

class GptRecord {
public:
    // count zeroed entries.
    explicit GptRecord(std::uint64_t count = 0);
    // A copy of count entries.
    GptRecord(std::uint64_t count, const std::uint8_t* entries);
    // Copies share the buffer.
    GptRecord(const GptRecord& other) = default;
    GptRecord& operator=(const GptRecord& other) = default;
    ~GptRecord();

    // A record with a buffer of its own holding the same bytes.
    GptRecord clone() const;

    const std::uint8_t* getEntries() const noexcept { return mEntries->data(); }
    std::uint8_t* getEntries() noexcept { return mEntries->data(); }
    std::uint64_t getCount() const noexcept { return mCount; }
    std::uint64_t getSizeInBytes() const noexcept { return mCount * kGptEntrySize; }
    static constexpr std::size_t getMaxNameLength() noexcept { return kGptNameLength; }
    bool sharesEntriesWith(const GptRecord& other) const noexcept { return mEntries == other.mEntries; }

    // Entry indexes must lie below the count.
    bool isEntryUsed(std::uint64_t i) const;
    void clearEntry(std::uint64_t i);
    Utilities::UUID getPartitionTypeGuid(std::uint64_t i) const;
    void setPartitionTypeGuid(std::uint64_t i, const Utilities::UUID& type);
    Utilities::UUID getUniquePartitionGuid(std::uint64_t i) const;
    void setUniquePartitionGuid(std::uint64_t i, const Utilities::UUID& id);
    std::uint64_t getFirstLba(std::uint64_t i) const;
    void setFirstLba(std::uint64_t i, std::uint64_t block);
    std::uint64_t getLastLba(std::uint64_t i) const;
    // last - first + 1 (wraps for a damaged entry; callers check the range).
    std::uint64_t getBlockCount(std::uint64_t i) const;
    void setBlockCount(std::uint64_t i, std::uint64_t count);
    std::uint64_t getAttributes(std::uint64_t i) const;
    void setAttributes(std::uint64_t i, std::uint64_t value);
    // Up to the first zero unit, at most 36 units.
    std::u16string getName(std::uint64_t i) const;
    // Cut to 36 units, zero-padded.
    void setName(std::uint64_t i, const std::u16string& name);
    void setEntry(std::uint64_t i, const Utilities::UUID& type, const Utilities::UUID& unique,
                  std::uint64_t firstBlock, std::uint64_t blockCount, std::uint64_t attributes,
                  const std::u16string& name);

private:
    std::uint8_t* entry(std::uint64_t i);
    const std::uint8_t* entry(std::uint64_t i) const;

    std::shared_ptr<std::vector<std::uint8_t>> mEntries;
    std::uint64_t mCount = 0;
};

} // namespace Tovra::Disk
