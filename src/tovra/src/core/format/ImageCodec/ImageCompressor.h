// Compression of image records: level 0 none, 2 LZW3, 3 to 10 zlib deflate
// at zlib level L - 2. A whole record is compressed in place after its
// 10-byte head; a part is a u16 (n + 2) followed by the n-byte block. Every
// block stands alone (an LZW3 block or one complete zlib stream).
#pragma once

#include "tovra/src/core/format/RecordHead/RecordHead.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Tovra {

inline constexpr std::uint32_t TRANSFER_SIZE = 33000;
inline constexpr std::uint32_t COPY_BUFFER_SIZE = TRANSFER_SIZE + 524;
// The record buffer of a point: the transfer buffer plus 2.
inline constexpr std::uint32_t kRecordBufferSize = TRANSFER_SIZE + 500;
// The room for a whole record's data after its head.
inline constexpr std::uint32_t kRecordDataRoom = TRANSFER_SIZE - 12;
inline constexpr int kLevelNone = 0;
inline constexpr int kLevelLzw3 = 2;
inline constexpr int kLevelZlibFirst = 3;
inline constexpr int kLevelZlibLast = 10;

// What decompression errors an operation has passed over. A continued error
// still fails the operation: the engine calls checkDecompressionErrors when
// a restore or a check ends.
struct DecompressionErrorState {
    // The user chose to go on after the question; later errors of the
    // operation only show the message.
    bool continued = false;
    std::uint32_t count = 0;
    int lastCode = 0;
};
DecompressionErrorState& decompressionErrors();
// Forgets the errors of the last operation.
void resetDecompressionErrors();
// Raises image-corruption error 19225 when the operation passed over any.
void checkDecompressionErrors();

class tvCompressor {
public:
    tvCompressor();
    tvCompressor(const tvCompressor&) = delete;
    tvCompressor& operator=(const tvCompressor&) = delete;
    virtual ~tvCompressor();

    // Allocates what the level needs and is missing: the copy buffer always,
    // the LZW3 work buffer for 2, the zlib streams for 3 to 10.
    void allocateBuffers(int level);
    void releaseBuffers();

    // COPY_BUFFER_SIZE once the copy buffer exists, else 0.
    std::uint64_t getCompressionBufferSize() const;
    // Where a reader of the part form puts the block it read.
    std::uint8_t* getCopyBuffer() const { return mCopyBuffer.get(); }

    // Compresses the n bytes after the head of record (a record buffer) in
    // place and gives the block's length; the caller sets the head.
    std::uint16_t compressRecord(int level, std::uint8_t* record, std::uint16_t n);
    // Compresses length bytes into the copy buffer as u16 (n + 2) and the
    // block; length becomes n + 2.
    std::uint8_t* compressPart(int level, const std::uint8_t* data, std::uint16_t& length);
    // Decompresses the record in place (compressed length from its head),
    // sets the head's length and gives it.
    std::uint16_t uncompressRecord(int level, std::uint8_t* record);
    // Decompresses the n-byte block in the copy buffer into destination
    // (TRANSFER_SIZE bytes) and gives the length.
    std::uint16_t uncompressPart(int level, std::uint8_t* destination, std::uint16_t n);

    // One zlib stream with Z_FINISH; the level of the first call stays. 0 on
    // success, else the zlib result (Z_BUF_ERROR when it did not fit).
    int deflateBlock(int zlibLevel, const std::uint8_t* input, std::uint32_t inputLength, std::uint8_t* output,
                     std::uint32_t& outputLength);
    int inflateBlock(const std::uint8_t* input, std::uint32_t inputLength, std::uint8_t* output,
                     std::uint32_t& outputLength);

    // Status message under "Tovra::isCRCDirty" or after the user went on,
    // else the question; Yes raises 19225. Every error is counted.
    void reportDecompressionError(int code);

    int getImplodeLevel() const { return mImplodeLevel; }
    int getExplodeLevel() const { return mExplodeLevel; }

private:
    // The block of n bytes at input into output (room TRANSFER_SIZE + 24);
    // the zlib result on failure.
    int compressBlock(int level, const std::uint8_t* input, std::uint32_t n, std::uint8_t* output,
                      std::uint32_t& outputLength);
    // Decodes into output (room TRANSFER_SIZE); a failure is reported and the
    // length cut to the room.
    std::uint32_t uncompressBlock(int level, const std::uint8_t* input, std::uint32_t n, std::uint8_t* output);

    struct Streams;
    // A QrMalloc block, given back through QrFree under its label.
    struct BufferRelease {
        const char* label;
        void operator()(std::uint8_t* block) const;
    };
    using Buffer = std::unique_ptr<std::uint8_t[], BufferRelease>;
    static Buffer allocate(std::size_t size, const char* label);

    int mImplodeLevel = 0;
    int mExplodeLevel = 0;
    bool mDeflateReady = false;
    bool mInflateReady = false;
    std::unique_ptr<Streams> mStreams;
    Buffer mCopyBuffer;
    Buffer mWorkBuffer;
    std::uint32_t mCopyBufferSize = 0;
};

// The copy drivers' compression calls, at the image's level
// ("Tovra::FlagImplode" writing, "Tovra::FlagExplode" reading).
//
// The n data bytes after the head of record compressed in place; the caller
// puts the length given into the head.
std::uint16_t tvCompress(tvCompressor& compressor, int level, std::uint8_t* record, std::uint16_t n);
// length bytes at data into the copy buffer as u16 (n + 2) and the block;
// length becomes n + 2.
std::uint8_t* tvCompressPart(tvCompressor& compressor, int level, const std::uint8_t* data, std::uint16_t& length);
// The record decompressed in place; its head takes the length given.
std::uint16_t tvUnCompress(tvCompressor& compressor, int level, std::uint8_t* record);
// The n-byte block in the copy buffer into destination (TRANSFER_SIZE bytes).
std::uint16_t tvUnCompressPart(tvCompressor& compressor, int level, std::uint8_t* destination, std::uint16_t n);

} // namespace Tovra
