#include "tovra/src/core/Fingerprint/Neighbours/TaggedSectorRecord.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace Tovra {

namespace {

// "TvTR", the item count (2 bytes), the items, then the CRC-32 of all bytes
// before it in the sector's last four bytes.
constexpr std::uint8_t kSignature[4] = {'T', 'v', 'T', 'R'};
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kItemHeaderSize = 4;
constexpr std::size_t kChecksumOffset = TaggedSectorRecord::kSectorSize - 4;

std::uint16_t get16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void put16(std::uint8_t* p, std::uint16_t value)
{
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint32_t checksumOf(const std::uint8_t* buffer)
{
    return static_cast<std::uint32_t>(::crc32(0L, buffer, static_cast<uInt>(kChecksumOffset)));
}

} // namespace

std::size_t TaggedSectorRecord::encodedSize() const
{
    std::size_t size = kHeaderSize;
    for (const Item& item : items_)
        size += kItemHeaderSize + item.bytes.size();
    return size;
}

bool TaggedSectorRecord::load(const std::uint8_t* buffer, std::size_t length)
{
    items_.clear();
    if (buffer == nullptr || length < kSectorSize || std::memcmp(buffer, kSignature, sizeof kSignature) != 0)
        return false;
    const std::uint32_t stored = static_cast<std::uint32_t>(buffer[kChecksumOffset]) |
                                 (static_cast<std::uint32_t>(buffer[kChecksumOffset + 1]) << 8) |
                                 (static_cast<std::uint32_t>(buffer[kChecksumOffset + 2]) << 16) |
                                 (static_cast<std::uint32_t>(buffer[kChecksumOffset + 3]) << 24);
    if (stored != checksumOf(buffer))
        return false;
    const std::size_t count = get16(buffer + 4);
    std::size_t pos = kHeaderSize;
    std::vector<Item> items;
    for (std::size_t i = 0; i < count; ++i) {
        if (pos + kItemHeaderSize > kChecksumOffset)
            return false;
        const std::uint16_t tag = get16(buffer + pos);
        const std::size_t size = get16(buffer + pos + 2);
        pos += kItemHeaderSize;
        if (pos + size > kChecksumOffset)
            return false;
        items.push_back(Item{tag, std::vector<std::uint8_t>(buffer + pos, buffer + pos + size)});
        pos += size;
    }
    items_ = std::move(items);
    return true;
}

const std::vector<std::uint8_t>* TaggedSectorRecord::find(std::uint16_t tag) const
{
    const auto it = std::find_if(items_.begin(), items_.end(), [tag](const Item& item) { return item.tag == tag; });
    return it == items_.end() ? nullptr : &it->bytes;
}

bool TaggedSectorRecord::set(std::uint16_t tag, const std::uint8_t* bytes, std::size_t length)
{
    std::vector<Item> saved = items_;
    auto it = std::find_if(items_.begin(), items_.end(), [tag](const Item& item) { return item.tag == tag; });
    if (it == items_.end())
        it = items_.insert(items_.end(), Item{tag, {}});
    it->bytes.assign(bytes, bytes + length);
    if (encodedSize() > kChecksumOffset) {
        items_ = std::move(saved);
        return false;
    }
    return true;
}

std::size_t TaggedSectorRecord::save(std::uint8_t* buffer) const
{
    std::memset(buffer, 0, kSectorSize);
    std::memcpy(buffer, kSignature, sizeof kSignature);
    put16(buffer + 4, static_cast<std::uint16_t>(items_.size()));
    std::size_t pos = kHeaderSize;
    for (const Item& item : items_) {
        put16(buffer + pos, item.tag);
        put16(buffer + pos + 2, static_cast<std::uint16_t>(item.bytes.size()));
        pos += kItemHeaderSize;
        if (!item.bytes.empty())
            std::memcpy(buffer + pos, item.bytes.data(), item.bytes.size());
        pos += item.bytes.size();
    }
    const std::uint32_t checksum = checksumOf(buffer);
    for (int i = 0; i < 4; ++i)
        buffer[kChecksumOffset + i] = static_cast<std::uint8_t>(checksum >> (8 * i));
    return kSectorSize;
}

} // namespace Tovra
