// LZNT1, the compression of NTFS compressed attributes: 4096-byte chunks,
// each stored raw or as an LZ77 stream of literals and copy tokens whose split
// between displacement and length bits grows with the position in the chunk.
#pragma once

#include <cstdint>
#include <memory>

namespace Tovra::Utilities {

class NTFSCompressor {
public:
    static constexpr std::uint32_t kChunkSize = 4096;
    // Header and data of a stored chunk.
    static constexpr std::uint32_t kStoredChunkSize = kChunkSize + 2;

    // Working state of one compression call; copies of a compressor share it.
    struct COMPRESSION_CONTEXT {
        static constexpr std::size_t kBuckets = 4096;

        const std::uint8_t* windowStart = nullptr;
        const std::uint8_t* chunkEnd = nullptr;
        std::uint32_t maxMatchLength = 0;
        const std::uint8_t* matchPosition = nullptr;
        // Per bucket: the most recent position whose first three bytes hashed
        // to it, then the one before.
        const std::uint8_t* buckets[kBuckets][2] = {};
    };

    NTFSCompressor();
    explicit NTFSCompressor(std::shared_ptr<COMPRESSION_CONTEXT> context);
    virtual ~NTFSCompressor();

    NTFSCompressor(const NTFSCompressor&) = default;
    NTFSCompressor& operator=(const NTFSCompressor&) = default;

    // Decompresses a compression unit. Chunks that produce fewer than 4096
    // bytes are followed by zeros up to 4096, except after the last chunk.
    // False when the data is damaged (a chunk running past the input, a
    // cut-off copy token, a copy reaching before the chunk's first byte);
    // produced is then not meaningful. Never reads or writes outside the
    // two buffers.
    bool decompressBuffer(std::uint8_t* output, std::uint32_t outputSize, const std::uint8_t* input,
                          std::uint32_t inputSize, std::uint32_t& produced);
    // Decompresses the data of one compressed chunk (after its header).
    bool decompressChunk(std::uint8_t* chunkOutput, std::uint8_t* outputEnd, const std::uint8_t* data,
                         const std::uint8_t* dataEnd, std::uint32_t& produced);

    // Compresses a unit. When it does not fit into the output, compressedSize
    // is inputSize and the caller stores the unit uncompressed. A zero header
    // word follows the chunks when there is room; it is not counted. allZero
    // tells whether every chunk held only zero bytes.
    void compressBuffer(const std::uint8_t* input, std::uint32_t inputSize, std::uint8_t* output,
                        std::uint32_t outputSize, std::uint32_t& compressedSize, bool& allZero);
    // Compresses the chunk at chunkStart (at most 4096 bytes, up to inputEnd).
    // A chunk that does not compress is stored raw; a short one is then padded
    // with zeros to 4096 bytes. False when even that does not fit.
    bool compressChunk(const std::uint8_t* chunkStart, const std::uint8_t* inputEnd, std::uint8_t* output,
                       std::uint8_t* outputEnd, std::uint32_t& size, bool& allZero);

    // Longest match (0 = none, else 3 or more) for the bytes at position, of
    // the two earlier positions of its hash bucket; the match position is left
    // in the context. Needs three bytes before the chunk end.
    std::uint32_t findMatch(const std::uint8_t* position);

    const std::shared_ptr<COMPRESSION_CONTEXT>& getContext() const noexcept { return sharedContext_; }

private:
    std::shared_ptr<COMPRESSION_CONTEXT> sharedContext_;
    COMPRESSION_CONTEXT* context_;
};

} // namespace Tovra::Utilities
