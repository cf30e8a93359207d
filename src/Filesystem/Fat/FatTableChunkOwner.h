// Owner of the FAT chunk objects and their buffers.
#pragma once

#include "Filesystem/Fat/FatTableChunk.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace Tovra::Filesystem {

class FatTableChunkOwner {
public:
    virtual ~FatTableChunkOwner() = default;
    virtual std::size_t getChunkCount() const = 0;
    // A new list of the chunks, in the owner's order.
    virtual std::vector<std::shared_ptr<FatTableChunk>> getChunks() const = 0;
};

} // namespace Tovra::Filesystem
