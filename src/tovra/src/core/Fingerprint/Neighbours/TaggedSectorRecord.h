// The tagged record container kept in one 512-byte sector: items
// {tag, length, bytes} behind a signature, with a checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Tovra {

class TaggedSectorRecord {
public:
    static constexpr std::size_t kSectorSize = 512;

    struct Item {
        std::uint16_t tag;
        std::vector<std::uint8_t> bytes;
    };

    // False (and the container empty) unless the buffer holds a container
    // whose signature, sizes and checksum are right.
    bool load(const std::uint8_t* buffer, std::size_t length);
    // The item's bytes, or null.
    const std::vector<std::uint8_t>* find(std::uint16_t tag) const;
    // Replaces the item with that tag or appends one; false when the items
    // would no longer fit a sector.
    bool set(std::uint16_t tag, const std::uint8_t* bytes, std::size_t length);
    // Writes the container into the first kSectorSize bytes of buffer (the
    // bytes behind the items are zeroed); gives kSectorSize.
    std::size_t save(std::uint8_t* buffer) const;

    const std::vector<Item>& items() const noexcept { return items_; }

private:
    std::size_t encodedSize() const;

    std::vector<Item> items_;
};

} // namespace Tovra
