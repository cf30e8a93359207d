// The chunk manager of a mounted volume: reads through the block server.
#pragma once

#include "Filesystem/Fat/FatTableChunkManager.h"

namespace Tovra::Filesystem {

class FatTableChunkManagerMounted : public FatTableChunkManager {
public:
    using FatTableChunkManager::FatTableChunkManager;

    void readChunk(FatTableChunk& chunk, FatBlockServer& blockServer, std::uint64_t firstSector, std::uint64_t start,
                   std::uint64_t count) override
    {
        blockServer.read(firstSector, count, chunk.markLoaded(start, count), false);
    }
    void copyWritten(FatBlockServer&, std::uint32_t) override {}
};

} // namespace Tovra::Filesystem
