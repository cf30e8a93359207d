#include "Filesystem/Fat/FatTableChunkManager.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/XFatError.h"

#include <algorithm>
#include <exception>

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatTableChunkManager";

} // namespace

FatTableChunkManager::FatTableChunkManager(FatBlockServer& blockServer, std::uint32_t fatCount, std::uint32_t activeFat,
                                           bool mirrored, std::uint64_t reservedSectors, std::uint64_t sectorsPerFat,
                                           std::uint64_t sectorsPerChunk)
    : blockServer_(blockServer), fatCount_(fatCount), activeFat_(activeFat), mirrored_(mirrored),
      firstCopy_(mirrored ? 0 : activeFat), endCopy_(mirrored ? fatCount : activeFat + 1),
      reservedSectors_(reservedSectors), sectorsPerFat_(sectorsPerFat), sectorsPerChunk_(sectorsPerChunk)
{
    Core::TraceScope scope(kClass, "ctor");
    if (activeFat_ >= fatCount_ || sectorsPerFat_ == 0 || sectorsPerChunk_ == 0)
        raiseFatError(TOVRA_HERE, FilesystemStatus::fsCorruptMetaData, "Bad FAT geometry");
}

FatTableChunkManager::~FatTableChunkManager() = default;

void FatTableChunkManager::loadChunk(FatTableChunk& chunk, std::uint64_t key)
{
    if (key >= sectorsPerFat_)
        raiseFatError(TOVRA_HERE, FilesystemStatus::fsCorruptMetaData, "FAT entry past the end of the FAT");
    const std::uint64_t count = std::min(sectorsPerFat_ - key, sectorsPerChunk_);
    readChunk(chunk, blockServer_, key + getFatStart(activeFat_), key, count);
}

void FatTableChunkManager::flushChunk(FatTableChunk& chunk)
{
    Core::TraceScope scope(kClass, "flushChunk");
    std::exception_ptr failure;
    for (std::uint32_t copy = firstCopy_; copy < endCopy_; ++copy) {
        try {
            blockServer_.write(getFatStart(copy) + chunk.start, chunk.count, chunk.buffer.get(), false, true);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    chunk.dirty = false;
}

void FatTableChunkManager::flushChunks(const std::vector<std::shared_ptr<FatTableChunk>>& chunks, bool hook)
{
    Core::TraceScope scope(kClass, "flushChunks");
    std::exception_ptr failure;
    for (std::uint32_t copy = firstCopy_; copy < endCopy_; ++copy) {
        for (const auto& chunk : chunks) {
            if (!chunk->loaded || !chunk->dirty)
                continue;
            try {
                blockServer_.write(getFatStart(copy) + chunk->start, chunk->count, chunk->buffer.get(), false, true);
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        if (hook)
            copyWritten(blockServer_, copy);
    }
    if (failure)
        std::rethrow_exception(failure);
    for (const auto& chunk : chunks)
        chunk->dirty = false;
}

} // namespace Tovra::Filesystem
