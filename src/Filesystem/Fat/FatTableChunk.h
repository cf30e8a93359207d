// One cached piece of the FAT: its buffer and where it lies in a FAT copy.
#pragma once

#include <cstdint>
#include <memory>

namespace Tovra::Filesystem {

class FatTableChunk {
public:
    explicit FatTableChunk(std::uint64_t capacity)
        : buffer(new std::uint8_t[capacity](), std::default_delete<std::uint8_t[]>()), capacity(capacity)
    {
    }

    // Marks the chunk as holding sectors start .. start + count of a copy.
    std::uint8_t* markLoaded(std::uint64_t chunkStart, std::uint64_t sectorCount)
    {
        loaded = true;
        start = chunkStart;
        count = sectorCount;
        return buffer.get();
    }

    std::shared_ptr<std::uint8_t> buffer;
    std::uint64_t capacity;
    bool loaded = false;
    bool dirty = false;
    std::uint64_t start = 0;
    std::uint64_t count = 0;
};

} // namespace Tovra::Filesystem
