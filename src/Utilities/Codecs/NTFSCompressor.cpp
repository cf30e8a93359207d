#include "Utilities/Codecs/NTFSCompressor.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Utilities {

namespace {

const char* const kClassName = "NTFSCompressor";

constexpr unsigned kMaxSplit = 8;
// Position thresholds of the splits: split s covers positions up to kThresholds[s].
constexpr std::uint32_t kThresholds[kMaxSplit + 1] = {16, 32, 64, 128, 256, 512, 1024, 2048, 4096};
constexpr std::uint32_t kLengthBits[kMaxSplit + 1] = {12, 11, 10, 9, 8, 7, 6, 5, 4};
constexpr std::uint32_t kMaxMatch[kMaxSplit + 1] = {4098, 2050, 1026, 514, 258, 130, 66, 34, 18};

constexpr std::uint16_t kCompressedFlag = 0x8000;
constexpr std::uint16_t kCompressedHeader = 0xB000;
constexpr std::uint16_t kStoredHeader = 0x3FFF;
constexpr std::uint16_t kSizeMask = 0x0FFF;

std::uintptr_t address(const std::uint8_t* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

unsigned raiseSplit(unsigned split, std::size_t position)
{
    while (split < kMaxSplit && kThresholds[split] < position)
        ++split;
    return split;
}

} // namespace

NTFSCompressor::NTFSCompressor()
    : sharedContext_(std::make_shared<COMPRESSION_CONTEXT>()), context_(sharedContext_.get())
{
}

NTFSCompressor::NTFSCompressor(std::shared_ptr<COMPRESSION_CONTEXT> context)
    : sharedContext_(context ? std::move(context) : std::make_shared<COMPRESSION_CONTEXT>()),
      context_(sharedContext_.get())
{
}

NTFSCompressor::~NTFSCompressor() = default;

// --- Decompression -----------------------------------------------------------

bool NTFSCompressor::decompressChunk(std::uint8_t* chunkOutput, std::uint8_t* outputEnd,
                                     const std::uint8_t* data, const std::uint8_t* dataEnd,
                                     std::uint32_t& produced)
{
    Core::TraceScope scope(kClassName, "decompressChunk");
    std::uint8_t* p = chunkOutput;
    produced = 0;
    if (data >= dataEnd)
        return true;
    std::uint8_t flags = *data++;
    unsigned token = 0;
    unsigned split = 0;
    while (p < outputEnd && data < dataEnd) {
        const std::size_t done = static_cast<std::size_t>(p - chunkOutput);
        split = raiseSplit(split, done);
        if ((flags >> token) & 1u) {
            if (dataEnd - data < 2)
                return false; // copy token cut off
            const std::uint16_t word = Core::loadLittleEndian16(data);
            const std::uint32_t lengthBits = kLengthBits[split];
            const std::size_t length = (word & ((1u << lengthBits) - 1)) + 3u;
            const std::size_t displacement = (static_cast<std::size_t>(word) >> lengthBits) + 1u;
            if (displacement > done)
                return false; // reaches before the chunk's first byte
            const std::size_t count = std::min(length, static_cast<std::size_t>(outputEnd - p));
            const std::uint8_t* from = p - displacement;
            for (std::size_t i = 0; i < count; ++i)
                p[i] = from[i];
            p += count;
            data += 2;
        } else {
            *p++ = *data++;
        }
        token = (token + 1) & 7u;
        if (token == 0) {
            if (data >= dataEnd)
                break;
            flags = *data++;
        }
    }
    produced = static_cast<std::uint32_t>(p - chunkOutput);
    return true;
}

bool NTFSCompressor::decompressBuffer(std::uint8_t* output, std::uint32_t outputSize,
                                      const std::uint8_t* input, std::uint32_t inputSize,
                                      std::uint32_t& produced)
{
    Core::TraceScope scope(kClassName, "decompressBuffer");
    produced = 0;
    std::uint8_t* out = output;
    std::uint8_t* const outEnd = output + outputSize;
    const std::uint8_t* const inEnd = input + inputSize;
    // An empty unit: no header, or the end marker first.
    if (inputSize < 2 || Core::loadLittleEndian16(input) == 0)
        return true;

    const std::uint8_t* chunk = input;
    for (;;) {
        const std::uint16_t header = Core::loadLittleEndian16(chunk);
        const std::size_t chunkBytes = (header & kSizeMask) + 3u;
        if (chunkBytes > static_cast<std::size_t>(inEnd - chunk))
            return false; // header runs past the input
        const std::uint8_t* const chunkEnd = chunk + chunkBytes;
        const std::size_t room = static_cast<std::size_t>(outEnd - out);
        std::size_t n = 0;
        if (header & kCompressedFlag) {
            // A chunk never stands for more than 4096 bytes.
            std::uint8_t* const chunkLimit = out + std::min<std::size_t>(room, kChunkSize);
            std::uint32_t chunkProduced = 0;
            if (!decompressChunk(out, chunkLimit, chunk + 2, chunkEnd, chunkProduced))
                return false;
            n = chunkProduced;
        } else {
            n = std::min<std::size_t>(room, kChunkSize);
            if (n > static_cast<std::size_t>(inEnd - chunk) - 2)
                return false; // stored data runs past the input
            if (n != 0)
                std::memcpy(out, chunk + 2, n);
        }
        produced = static_cast<std::uint32_t>((out - output) + n);

        if (n == room || inEnd - chunkEnd < 2 || Core::loadLittleEndian16(chunkEnd) == 0)
            break;
        if (n < kChunkSize) {
            // The rest of a short chunk reads as zeros.
            if (room <= kChunkSize)
                break;
            std::memset(out + n, 0, kChunkSize - n);
            out += kChunkSize;
        } else {
            out += n;
        }
        chunk = chunkEnd;
    }
    return true;
}

// --- Compression -------------------------------------------------------------

std::uint32_t NTFSCompressor::findMatch(const std::uint8_t* position)
{
    COMPRESSION_CONTEXT& context = *context_;
    const std::uint32_t h = ((((std::uint32_t(position[0]) << 4) ^ position[1]) << 4) ^ position[2]);
    const std::size_t bucket = ((h * 0xFFFF9E5Fu) >> 4) & 0xFFFu;
    const std::uint8_t** slots = context.buckets[bucket];

    std::uint32_t bestLength = 0;
    const std::uint8_t* best = nullptr;
    for (int i = 0; i < 2; ++i) {
        const std::uint8_t* candidate = slots[i];
        if (candidate == nullptr || address(candidate) < address(context.windowStart) ||
            address(candidate) >= address(position))
            continue;
        if (candidate[0] != position[0] || candidate[1] != position[1] || candidate[2] != position[2])
            continue;
        std::uint32_t length = 3;
        while (length < context.maxMatchLength && position + length < context.chunkEnd &&
               candidate[length] == position[length])
            ++length;
        if (length > bestLength) {
            bestLength = length;
            best = candidate;
        }
    }
    slots[1] = slots[0];
    slots[0] = position;
    if (best != nullptr)
        context.matchPosition = best;
    return bestLength;
}

bool NTFSCompressor::compressChunk(const std::uint8_t* chunkStart, const std::uint8_t* inputEnd,
                                   std::uint8_t* output, std::uint8_t* outputEnd, std::uint32_t& size,
                                   bool& allZero)
{
    allZero = false;
    size = 0;
    const std::size_t inputLeft = static_cast<std::size_t>(inputEnd - chunkStart);
    const std::size_t chunkBytes = std::min<std::size_t>(inputLeft, kChunkSize);
    const std::uint8_t* const chunkEnd = chunkStart + chunkBytes;
    const std::size_t room = static_cast<std::size_t>(outputEnd - output);
    if (room < 3)
        return false; // not even a header and a flag byte

    COMPRESSION_CONTEXT& context = *context_;
    context.windowStart = chunkStart;
    context.chunkEnd = chunkEnd;
    context.maxMatchLength = kMaxMatch[0];

    // Offsets from output.
    const std::size_t limit = std::min<std::size_t>(room, kStoredChunkSize);
    std::size_t flagPos = 2;
    std::size_t tokenPos = 3;
    unsigned token = 0;
    unsigned split = 0;
    std::uint8_t flags = 0;
    std::uint8_t literalOr = 0;
    const std::uint8_t* p = chunkStart;

    while (p < chunkEnd) {
        const std::size_t consumed = static_cast<std::size_t>(p - chunkStart);
        const unsigned raised = raiseSplit(split, consumed);
        if (raised != split) {
            split = raised;
            context.maxMatchLength = kMaxMatch[split];
        }
        std::uint32_t matchLength = 0;
        if (chunkEnd - p >= 3)
            matchLength = findMatch(p);
        if (matchLength != 0) {
            if (tokenPos + 1 >= limit)
                break; // no room
            const std::uint32_t lengthBits = kLengthBits[split];
            const std::uint32_t displacement = static_cast<std::uint32_t>(p - context.matchPosition);
            const std::uint16_t word = static_cast<std::uint16_t>(
                ((displacement - 1) << lengthBits) | ((matchLength - 3) & ((1u << lengthBits) - 1)));
            Core::storeLittleEndian16(output + tokenPos, word);
            tokenPos += 2;
            flags = static_cast<std::uint8_t>(flags | (1u << token));
            p += matchLength;
        } else {
            if (tokenPos >= limit)
                break; // no room
            output[tokenPos++] = *p;
            literalOr = static_cast<std::uint8_t>(literalOr | *p);
            ++p;
        }
        if (token == 7) {
            output[flagPos] = flags;
            flagPos = tokenPos++;
            flags = 0;
        }
        token = (token + 1) & 7u;
    }

    if (p < chunkEnd) {
        // Does not compress: store it, a short final piece padded with zeros.
        if (room < kStoredChunkSize)
            return false;
        std::memcpy(output + 2, chunkStart, chunkBytes);
        std::memset(output + 2 + chunkBytes, 0, kChunkSize - chunkBytes);
        Core::storeLittleEndian16(output, kStoredHeader);
        size = kStoredChunkSize;
        return true;
    }

    std::size_t end = flagPos; // the reserved flag byte is dropped when out of room
    if (flagPos < limit) {
        output[flagPos] = flags;
        end = std::max(tokenPos, flagPos + 1);
    }
    size = static_cast<std::uint32_t>(end);
    Core::storeLittleEndian16(output, static_cast<std::uint16_t>(kCompressedHeader | ((size - 3) & kSizeMask)));
    allZero = literalOr == 0;
    return true;
}

void NTFSCompressor::compressBuffer(const std::uint8_t* input, std::uint32_t inputSize,
                                    std::uint8_t* output, std::uint32_t outputSize,
                                    std::uint32_t& compressedSize, bool& allZero)
{
    allZero = true;
    for (auto& slots : context_->buckets) {
        slots[0] = nullptr;
        slots[1] = nullptr;
    }
    const std::uint8_t* const inputEnd = input + inputSize;
    std::uint8_t* const outputEnd = output + outputSize;
    std::uint8_t* out = output;
    for (std::uint64_t offset = 0; offset < inputSize; offset += kChunkSize) {
        std::uint32_t size = 0;
        bool chunkZero = false;
        if (!compressChunk(input + offset, inputEnd, out, outputEnd, size, chunkZero)) {
            compressedSize = inputSize;
            return;
        }
        if (!chunkZero)
            allZero = false;
        out += size;
    }
    if (outputEnd - out >= 2)
        Core::storeLittleEndian16(out, 0);
    compressedSize = static_cast<std::uint32_t>(out - output);
}

} // namespace Tovra::Utilities
