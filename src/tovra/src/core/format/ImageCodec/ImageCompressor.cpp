/*
 * Packs and unpacks image blocks with LZW3 or zlib, chosen by the level. Whole records go through
 * the copy buffer and back into place; parts use the copy buffer as their output when compressing
 * and as their input when decompressing. Buffers and zlib streams are created on first need and
 * kept for later blocks. Failures while compressing raise at once, while a decoding failure goes
 * to reportDecompressionError, which may let the operation go on and leaves a count for
 * checkDecompressionErrors at its end.
 */
#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/QrMemory.h"
#include "tovra/src/core/format/ImageCodec/Lzw3Codec.h"
#include "tovra/src/core/base/MessageIds/ImageCodecMessageIds.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/StringTable.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace Tovra {

namespace {

constexpr const char kClassName[] = "tvCompressor";
constexpr const char kZlibVersion[] = "1.2.11";
// Output room of 33024 bytes; with the 2-byte length of a part in front, at most 33026 of the copy
// buffer's 33524 bytes are used.
constexpr std::uint32_t kCompressRoom = TRANSFER_SIZE + 24;
constexpr std::uint32_t kPartLengthSize = 2;

bool isZlibLevel(int level)
{
    return level >= kLevelZlibFirst && level <= kLevelZlibLast;
}

bool crcErrorsIgnored()
{
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    return settings.get(Utilities::Keys::kIsCRCDirty);
}

constexpr const char kCopyBufferLabel[] = "compression copy buffer";
constexpr const char kWorkBufferLabel[] = "compression work buffer";

} // namespace

void tvCompressor::BufferRelease::operator()(std::uint8_t* block) const
{
    QrFree(block, label);
}

tvCompressor::Buffer tvCompressor::allocate(std::size_t size, const char* label)
{
    return Buffer(static_cast<std::uint8_t*>(QrMalloc(size, label)), BufferRelease{label});
}

// Defined here so that the header needs no zlib types. The empty initialisers leave zalloc, zfree
// and opaque null, which makes zlib use its own allocator.
struct tvCompressor::Streams {
    z_stream deflater{};
    z_stream inflater{};
};

DecompressionErrorState& decompressionErrors()
{
    // One state for the whole process: errors met by different tvCompressor objects add up here
    // until resetDecompressionErrors runs.
    static DecompressionErrorState state;
    return state;
}

void resetDecompressionErrors()
{
    decompressionErrors() = DecompressionErrorState{};
}

void checkDecompressionErrors()
{
    Core::TraceScope scope("checkDecompressionErrors");
    const DecompressionErrorState state = decompressionErrors();
    if (state.count != 0)
        raiseImageCorruptError(kDecompressionError, "Decompression error %d", state.lastCode);
}

tvCompressor::tvCompressor()
{
}

tvCompressor::~tvCompressor()
{
    releaseBuffers();
}

// Can be called before every block: what exists already is kept, contents included. uncompressPart
// relies on this, because its input is in the copy buffer before the call.
void tvCompressor::allocateBuffers(int level)
{
    Core::TraceScope scope(kClassName, "allocateBuffers");
    if (!mCopyBuffer) {
        mCopyBuffer = allocate(COPY_BUFFER_SIZE, kCopyBufferLabel);
        mCopyBufferSize = COPY_BUFFER_SIZE;
    }
    if (level == kLevelLzw3 && !mWorkBuffer) {
        std::uint32_t size = 0;
        // A query only: the codec gives the size of its work buffer through the last argument, and
        // no data is passed.
        lzw3Codec(kLzw3CommandWorkSize, nullptr, nullptr, 0, nullptr, size);
        mWorkBuffer = allocate(size, kWorkBufferLabel);
    }
    if (isZlibLevel(level) && !mStreams)
        mStreams = std::make_unique<Streams>();
}

void tvCompressor::releaseBuffers()
{
    if (mStreams) {
        // The ready flags tell which streams zlib has initialised; only those may be ended. They
        // are cleared along with the streams, so that the next block initialises the new ones.
        if (mDeflateReady)
            deflateEnd(&mStreams->deflater);
        if (mInflateReady)
            inflateEnd(&mStreams->inflater);
        mDeflateReady = mInflateReady = false;
        mStreams.reset();
    }
    mWorkBuffer.reset();
    mCopyBuffer.reset();
    mCopyBufferSize = 0;
}

std::uint64_t tvCompressor::getCompressionBufferSize() const
{
    return mCopyBuffer ? mCopyBufferSize : 0;
}

int tvCompressor::deflateBlock(int zlibLevel, const std::uint8_t* input, std::uint32_t inputLength,
                               std::uint8_t* output, std::uint32_t& outputLength)
{
    z_stream& s = mStreams->deflater;
    // The stream is set up once and then reused through deflateReset, which keeps zlib's allocated
    // state and the level of the first call.
    if (!mDeflateReady) {
        const int result = deflateInit_(&s, zlibLevel, kZlibVersion, static_cast<int>(sizeof(z_stream)));
        if (result != Z_OK)
            return result;
        mDeflateReady = true;
    }
    s.next_in = const_cast<Bytef*>(input);
    s.avail_in = inputLength;
    s.next_out = output;
    s.avail_out = outputLength;
    const int result = deflate(&s, Z_FINISH);
    if (result == Z_STREAM_END) {
        // Taken before deflateReset, which sets total_out back to zero.
        outputLength = static_cast<std::uint32_t>(s.total_out);
        deflateReset(&s);
        return Z_OK;
    }
    deflateReset(&s);
    // Z_OK from a Z_FINISH call means the output room ran out before the stream ended. Callers
    // take Z_OK for success, so it must not be passed on as it is.
    return result == Z_OK ? Z_BUF_ERROR : result;
}

int tvCompressor::inflateBlock(const std::uint8_t* input, std::uint32_t inputLength, std::uint8_t* output,
                               std::uint32_t& outputLength)
{
    z_stream& s = mStreams->inflater;
    if (!mInflateReady) {
        const int result = inflateInit_(&s, kZlibVersion, static_cast<int>(sizeof(z_stream)));
        if (result != Z_OK)
            return result;
        mInflateReady = true;
    }
    s.next_in = const_cast<Bytef*>(input);
    s.avail_in = inputLength;
    s.next_out = output;
    s.avail_out = outputLength;
    const int result = inflate(&s, Z_FINISH);
    // Set on failure as well: if the operation goes on after the error, uncompressBlock hands on
    // the bytes decoded up to that point.
    outputLength = static_cast<std::uint32_t>(s.total_out);
    inflateReset(&s);
    if (result == Z_STREAM_END)
        return Z_OK;
    return result == Z_OK ? Z_BUF_ERROR : result;
}

int tvCompressor::compressBlock(int level, const std::uint8_t* input, std::uint32_t n, std::uint8_t* output,
                                std::uint32_t& outputLength)
{
    // The value passed in is ignored; on return outputLength is the size of the compressed block.
    outputLength = kCompressRoom;
    if (level == kLevelLzw3) {
        lzw3Codec(kLzw3CommandCompress, mWorkBuffer.get(), input, static_cast<std::uint16_t>(n), output,
                  outputLength);
        return Z_OK;
    }
    if (!isZlibLevel(level))
        return Z_STREAM_ERROR;
    // Levels 3 to 10 become zlib levels 1 to 8.
    return deflateBlock(level - 2, input, n, output, outputLength);
}

// The block is built in the copy buffer, since the codec still reads the record's data while it
// writes, and is then copied over that data.
std::uint16_t tvCompressor::compressRecord(int level, std::uint8_t* record, std::uint16_t n)
{
    Core::TraceScope scope(kClassName, "compressRecord");
    mImplodeLevel = level;
    allocateBuffers(level);
    std::uint8_t* data = record + kRecordHeadLength;
    std::uint32_t length = 0;
    const int result = compressBlock(level, data, n, mCopyBuffer.get(), length);
    if (result != Z_OK)
        raiseInternalError(kCompressionErrorRecord, "Compression error %d", result);
    // Data that does not compress can grow. The codec may fill 33024 bytes, but a record takes
    // only 32988 after its head, so the length is checked before the copy back.
    if (length > kRecordDataRoom)
        raiseInternalError(kCompressionOverrun, "Compression overrun, %d bytes compressed to %d bytes",
                           static_cast<int>(n), static_cast<int>(length));
    std::memcpy(data, mCopyBuffer.get(), length);
    return static_cast<std::uint16_t>(length);
}

// The pointer returned is the compressor's own copy buffer: the caller must not free it, and has
// to use the block before the next call on this object overwrites it.
std::uint8_t* tvCompressor::compressPart(int level, const std::uint8_t* data, std::uint16_t& length)
{
    Core::TraceScope scope(kClassName, "compressPart");
    mImplodeLevel = level;
    allocateBuffers(level);
    std::uint32_t n = 0;
    const int result = compressBlock(level, data, length, mCopyBuffer.get() + kPartLengthSize, n);
    if (result != Z_OK)
        raiseInternalError(kCompressionErrorPart, "Compression error %d", result);
    // The stored length counts its own two bytes, low byte first: a 300-byte block gives 302, or
    // 0x012E, written as 2E 01. The largest value, 33026, still fits 16 bits.
    const auto stored = static_cast<std::uint16_t>(n + kPartLengthSize);
    mCopyBuffer[0] = static_cast<std::uint8_t>(stored);
    mCopyBuffer[1] = static_cast<std::uint8_t>(stored >> 8);
    length = stored;
    return mCopyBuffer.get();
}

// Returns normally after a decoding error too, if reportDecompressionError did not raise; the
// output then holds only what the codec managed to decode.
std::uint32_t tvCompressor::uncompressBlock(int level, const std::uint8_t* input, std::uint32_t n,
                                            std::uint8_t* output)
{
    std::uint32_t length = TRANSFER_SIZE;
    int code = Z_OK;
    if (level == kLevelLzw3) {
        // The LZW3 codec answers 1 for success; any other result is turned into one error code, so
        // that both codecs share the handling below.
        if (lzw3Codec(kLzw3CommandDecompress, mWorkBuffer.get(), input, static_cast<std::uint16_t>(n), output,
                      length) != 1)
            code = kLzw3DecodeFailed;
    } else if (isZlibLevel(level)) {
        code = inflateBlock(input, n, output, length);
    } else {
        // Neither codec reads this level: nothing of the block can be used.
        raiseImageCorruptError(kDecompressionError, "Decompression error %d", Z_STREAM_ERROR);
    }
    if (code != Z_OK) {
        reportDecompressionError(code);
        length = std::min(length, TRANSFER_SIZE);
    }
    return length;
}

std::uint16_t tvCompressor::uncompressRecord(int level, std::uint8_t* record)
{
    Core::TraceScope scope(kClassName, "uncompressRecord");
    mExplodeLevel = level;
    allocateBuffers(level);
    const std::uint16_t n = recordLength(record);
    // The head's length comes from the image: it must fit the record buffer.
    if (n > kRecordBufferSize - kRecordHeadLength)
        raiseImageCorruptError(kDecompressionOverrun, "Compression overrun");
    const std::uint32_t length = uncompressBlock(level, record + kRecordHeadLength, n, mCopyBuffer.get());
    // Decoding may yield up to 33000 bytes, 12 more than the record's data room, so a block that
    // decodes without an error can still be refused here.
    if (length > kRecordDataRoom)
        raiseImageCorruptError(kDecompressionOverrun, "Compression overrun");
    std::memcpy(record + kRecordHeadLength, mCopyBuffer.get(), length);
    setRecordLength(record, static_cast<std::uint16_t>(length));
    return static_cast<std::uint16_t>(length);
}

std::uint16_t tvCompressor::uncompressPart(int level, std::uint8_t* destination, std::uint16_t n)
{
    Core::TraceScope scope(kClassName, "uncompressPart");
    mExplodeLevel = level;
    allocateBuffers(level);
    // The block must start at the first byte of the copy buffer, without the 2-byte length that
    // compressPart puts in front. A reader therefore calls allocateBuffers first, then fills
    // getCopyBuffer, then comes here.
    if (n > COPY_BUFFER_SIZE)
        raiseImageCorruptError(kDecompressCorruption, "Decompress corruption");
    const std::uint32_t length = uncompressBlock(level, mCopyBuffer.get(), n, destination);
    if (length > TRANSFER_SIZE)
        raiseImageCorruptError(kDecompressCorruption, "Decompress corruption");
    return static_cast<std::uint16_t>(length);
}

void tvCompressor::reportDecompressionError(int code)
{
    Core::TraceScope scope(kClassName, "reportDecompressionError");
    DecompressionErrorState& state = decompressionErrors();
    // Counted before it is decided whether to go on, so that an error passed over still makes
    // checkDecompressionErrors raise at the end.
    ++state.count;
    state.lastCode = code;
    if (crcErrorsIgnored() || state.continued) {
        showStatusMessageById(static_cast<int>(MSG_DECOMPRESSION_ERROR), code);
        return;
    }
    // Yes by default, also in batch mode: nobody is there to decide to go on.
    if (getQuestionCallback().askYesNoMsg(QUESTION_DECOMPRESSION_ERROR_ABORT, true, 0))
        raiseImageCorruptError(kDecompressionError, "Decompression error %d", code);
    // Only for this operation: the setting stays as the user left it.
    state.continued = true;
}

// The four functions below only forward to the compressor they are given; buffers and levels stay
// with that object.
std::uint16_t tvCompress(tvCompressor& compressor, int level, std::uint8_t* record, std::uint16_t n)
{
    return compressor.compressRecord(level, record, n);
}

std::uint8_t* tvCompressPart(tvCompressor& compressor, int level, const std::uint8_t* data, std::uint16_t& length)
{
    return compressor.compressPart(level, data, length);
}

std::uint16_t tvUnCompress(tvCompressor& compressor, int level, std::uint8_t* record)
{
    return compressor.uncompressRecord(level, record);
}

std::uint16_t tvUnCompressPart(tvCompressor& compressor, int level, std::uint8_t* destination, std::uint16_t n)
{
    return compressor.uncompressPart(level, destination, n);
}

} // namespace Tovra
