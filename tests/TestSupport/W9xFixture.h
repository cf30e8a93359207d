// Writes 9x registry files (CREG, RGKN, RGDB) from the format, since no
// Linux tool makes them.
#pragma once

#include "Core/ByteOrder.h"
#include "WindowsRegistry/XRegistryError.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace RegistryTest {

using W9xBytes = std::vector<std::uint8_t>;

// Name and data are copied as raw bytes with no terminator added, so data may hold zero bytes.
// Each length is stored in 16 bits and must stay at or below 65535.
struct W9xValue {
    std::uint32_t type;
    std::string name;
    std::string data;
};

// Every key but the first needs a parent index inside the list, because makeW9xFile turns that
// index into a node offset without checking it.
struct W9xKey {
    std::string name;
    int parent; // index into the key list; -1 for the root
    std::vector<W9xValue> values;
};

// The vector must already reach at + 4; the helpers write in place and neither grow it nor check
// the offset.
inline void put32(W9xBytes& b, std::size_t at, std::uint32_t v)
{
    Tovra::Core::storeLittleEndian32(b.data() + at, v);
}
inline void put16(W9xBytes& b, std::size_t at, std::uint16_t v)
{
    Tovra::Core::storeLittleEndian16(b.data() + at, v);
}
inline std::uint32_t get32(const W9xBytes& b, std::size_t at)
{
    return Tovra::Core::loadLittleEndian32(b.data() + at);
}

// Sums the bytes with ASCII letters raised to upper case, so names that differ only in ASCII case
// hash alike: "Ab" gives 65 + 66 = 131. Bytes from 0x80 up add nothing.
inline std::uint32_t w9xHash(const std::string& name)
{
    std::uint32_t sum = 0;
    for (unsigned char c : name)
        if (c < 0x80)
            sum += (c >= 'a' && c <= 'z') ? c - 32 : c;
    return sum;
}

// Keys[0] is the root. Each key's record goes into block (key index / keysPerBlock),
// one free record closes each block. freeNodes free nodes follow the used ones.
inline W9xBytes makeW9xFile(const std::vector<W9xKey>& keys, std::size_t keysPerBlock = 64, std::size_t freeNodes = 2)
{
    const std::uint32_t nodeCount = static_cast<std::uint32_t>(keys.size() + freeNodes);
    const std::uint32_t rgknSize = 32 + nodeCount * 28;
    W9xBytes area(rgknSize, 0);
    std::memcpy(area.data(), "RGKN", 4);
    put32(area, 4, rgknSize);
    put32(area, 8, 32);
    // The free list starts right behind the used nodes: with three keys that is 32 + 3 * 28 = 116.
    // Without free nodes the field holds the end mark.
    put32(area, 12, freeNodes ? 32 + static_cast<std::uint32_t>(keys.size()) * 28 : 0xFFFFFFFF);
    // A node is named by its offset from the start of the RGKN area, not of the file: keys 0, 1
    // and 2 get 32, 60 and 88.
    auto nodeId = [](std::size_t i) { return static_cast<std::uint32_t>(32 + i * 28); };
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::size_t at = nodeId(i);
        put32(area, at + 0, 0);
        put32(area, at + 4, w9xHash(keys[i].name));
        put32(area, at + 8, 0xFFFFFFFF);
        put32(area, at + 12, keys[i].parent < 0 ? 0xFFFFFFFF : nodeId(static_cast<std::size_t>(keys[i].parent)));
        put32(area, at + 16, 0xFFFFFFFF);
        put32(area, at + 20, 0xFFFFFFFF);
        const std::uint32_t block = static_cast<std::uint32_t>(i / keysPerBlock);
        const std::uint32_t record = static_cast<std::uint32_t>(i % keysPerBlock);
        // Ties the node to its record in the RGDB blocks, so it must equal the id written there at
        // offset 4. With 64 keys a block, key 70 is record 6 of block 1, giving 0x00010006.
        put32(area, at + 24, (block << 16) | record);
    }
    // Children linked in reverse so that the first listed child ends up first.
    for (std::size_t i = keys.size(); i-- > 1;) {
        // Offset 16 of a node is its first child and offset 20 its next sibling. Each key takes
        // over the parent's present first child as sibling and then replaces it. For keys 1 and 2
        // under the root, 2 goes in first, then 1 in front of it, which gives 1 then 2. The loop
        // stops before key 0, which has no parent to index.
        const std::size_t parent = nodeId(static_cast<std::size_t>(keys[i].parent));
        put32(area, nodeId(i) + 20, get32(area, parent + 16));
        put32(area, parent + 16, nodeId(i));
    }
    for (std::size_t k = 0; k < freeNodes; ++k) {
        const std::size_t at = nodeId(keys.size() + k);
        put32(area, at + 0, 0x80000000);
        put32(area, at + 4, 28);
        // Each free node points at the next one, and the last closes the list with the end mark.
        put32(area, at + 8, k + 1 == freeNodes ? 0xFFFFFFFF : static_cast<std::uint32_t>(at + 28));
        for (std::size_t f = 12; f < 28; f += 4)
            put32(area, at + f, 0xFFFFFFFF);
    }

    std::vector<W9xBytes> blocks;
    for (std::size_t first = 0; first < keys.size(); first += keysPerBlock) {
        W9xBytes records;
        const std::size_t last = std::min(keys.size(), first + keysPerBlock);
        for (std::size_t i = first; i < last; ++i) {
            const W9xKey& key = keys[i];
            W9xBytes r(20 + key.name.size(), 0);
            std::memcpy(r.data() + 20, key.name.data(), key.name.size());
            for (const W9xValue& v : key.values) {
                // Kept as an offset and not a pointer, since the resize below may move the buffer.
                // Values follow each other unpadded: 12 bytes of header, the name, then the data.
                const std::size_t at = r.size();
                r.resize(at + 12 + v.name.size() + v.data.size());
                put32(r, at, v.type);
                put32(r, at + 4, 0xFFFFFFFF);
                put16(r, at + 8, static_cast<std::uint16_t>(v.name.size()));
                put16(r, at + 10, static_cast<std::uint16_t>(v.data.size()));
                std::memcpy(r.data() + at + 12, v.name.data(), v.name.size());
                std::memcpy(r.data() + at + 12 + v.name.size(), v.data.data(), v.data.size());
            }
            // Taken before padding, because the record stores both sizes. A key with a five-letter
            // name and no values uses 25 bytes and occupies 28.
            const std::uint32_t used = static_cast<std::uint32_t>(r.size());
            r.resize((r.size() + 3) & ~std::size_t{3}, 0);
            put32(r, 0, static_cast<std::uint32_t>(r.size()));
            put32(r, 4, static_cast<std::uint32_t>(((first / keysPerBlock) << 16) | (i - first)));
            put32(r, 8, used);
            put16(r, 12, static_cast<std::uint16_t>(key.name.size()));
            put16(r, 14, static_cast<std::uint16_t>(key.values.size()));
            records.insert(records.end(), r.begin(), r.end());
        }
        // Room for the block header, the records and at least 20 bytes of closing free record,
        // rounded up to 4096. Records of 4050 bytes would need 4102 and so take 8192.
        const std::size_t size = ((32 + records.size() + 20) + 0xFFF) & ~std::size_t{0xFFF};
        W9xBytes block(size, 0);
        std::memcpy(block.data(), "RGDB", 4);
        put32(block, 4, static_cast<std::uint32_t>(size));
        const std::uint32_t freeAt = static_cast<std::uint32_t>(32 + records.size());
        // The free record takes all that is left: one 28-byte record puts it at 60 with 4096 - 60
        // = 4036 bytes.
        put32(block, 8, static_cast<std::uint32_t>(size) - freeAt);
        put16(block, 12, 8);
        // The count of blocks finished so far is this block's number, the same one the key ids
        // carry in their upper half.
        put16(block, 14, static_cast<std::uint16_t>(blocks.size()));
        put32(block, 16, freeAt);
        put16(block, 22, static_cast<std::uint16_t>(last - first));
        std::memcpy(block.data() + 32, records.data(), records.size());
        put32(block, freeAt, static_cast<std::uint32_t>(size) - freeAt);
        put32(block, freeAt + 4, 0xFFFFFFFF);
        put32(block, freeAt + 8, 0xFFFFFFFF);
        blocks.push_back(std::move(block));
    }

    W9xBytes file(32, 0);
    std::memcpy(file.data(), "CREG", 4);
    put32(file, 4, 0x00010000);
    // The blocks begin behind the 32-byte file header and the whole RGKN area, so the pieces below
    // must be appended in exactly this order.
    put32(file, 8, 32 + rgknSize);
    put16(file, 16, static_cast<std::uint16_t>(blocks.size()));
    put32(file, 20, 0x00010000);
    file.insert(file.end(), area.begin(), area.end());
    for (const W9xBytes& block : blocks)
        file.insert(file.end(), block.begin(), block.end());
    return file;
}

// The registry error's kind, or none when the action raised nothing.
inline std::optional<std::int32_t> kindOf(const std::function<void()>& action)
{
    // Only registry errors become a kind; an exception of another type passes through to the test.
    try {
        action();
    } catch (const Tovra::WindowsRegistry::XRegistryError& error) {
        return error.getKind();
    }
    return std::nullopt;
}

} // namespace RegistryTest
