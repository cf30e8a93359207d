// A table of contents of a dynamic disk's database area: its sequence
// number and its named areas (start and size in blocks of the area).
#pragma once

#include "Core/SharedArray.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra::Disk {

class DynamicDiskTableOfContents {
public:
    // A copy of a block that isTableOfContentsBlock accepted; copies of the
    // object share it.
    DynamicDiskTableOfContents(const std::uint8_t* block, std::size_t length);

    std::int64_t getSequenceNumber() const;
    // The leading entries whose name does not start with a zero byte.
    std::size_t getEntryCount() const noexcept { return mEntryCount; }
    // The first used entry of exactly that name, or getEntryCount().
    std::size_t findEntry(const std::string& name) const;
    bool hasEntry(const std::string& name) const { return findEntry(name) < mEntryCount; }
    // Text up to the first zero byte, at most 10 characters.
    std::string getEntryName(std::size_t index) const;
    std::uint64_t getEntryStart(std::size_t index) const;
    std::uint64_t getEntrySize(std::size_t index) const;
    // 0 for a name that is not there.
    std::uint64_t getEntryStart(const std::string& name) const;
    std::uint64_t getEntrySize(const std::string& name) const;

private:
    const std::uint8_t* entry(std::size_t index) const;

    Core::SharedArray<std::uint8_t> mBlock;
    std::size_t mEntryCount = 0;
};

} // namespace Tovra::Disk
