// The chunks of a mounted volume's FAT cache: sixteen of one size.
#pragma once

#include "Filesystem/Fat/FatTableChunkOwner.h"

#include <cstdint>

namespace Tovra::Filesystem {

// Allocates all its chunks in the constructor and afterwards only hands out shared pointers to
// them. Each getChunks call builds a new vector, but it names the same chunk objects in the same
// order, so flags such as loaded and dirty are common to every holder of a list.
class FatTableChunkOwnerMounted : public FatTableChunkOwner {
public:
    static constexpr std::size_t kChunkCount = 16;

    explicit FatTableChunkOwnerMounted(std::uint64_t chunkBytes)
    {
        for (std::size_t i = 0; i < kChunkCount; ++i) {
            auto chunk = std::make_shared<FatTableChunk>(chunkBytes);
            records_.push_back({chunk->buffer, chunk});
        }
    }
    std::size_t getChunkCount() const override { return records_.size(); }
    std::vector<std::shared_ptr<FatTableChunk>> getChunks() const override
    {
        std::vector<std::shared_ptr<FatTableChunk>> chunks;
        for (const Record& record : records_)
            chunks.push_back(record.chunk);
        return chunks;
    }

private:
    struct Record {
        // Shares ownership with the chunk's own pointer, so the bytes last as long as this record
        // does.
        std::shared_ptr<std::uint8_t> buffer;
        std::shared_ptr<FatTableChunk> chunk;
    };
    std::vector<Record> records_;
};

} // namespace Tovra::Filesystem
