// The LZW3 and zlib decoders of image records over damaged or hostile
// blocks. Byte 0 of the input is the compression level (2 LZW3, 3 to 10
// zlib, others refused); byte 1 chooses the whole-record form (bit 0) or
// the part form; the rest is the compressed block. With bit 1 the rest is
// instead a stream of parts (length word and block) read through the image
// record reader, unscrambled under a fixed key with bit 2. The seeds are
// blocks and parts the writer made.
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"
#include "tovra/src/core/format/ImageCodec/ImageRecordReader.h"
#include "tovra/src/core/format/ImageCodec/Lzw3Codec.h"

#include "Support/QuietEngine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::quietEngine();
    using namespace Tovra;
    if (size < 2)
        return 0;
    resetDecompressionErrors();
    const int level = data[0];
    const bool wholeRecord = (data[1] & 1) != 0;
    const std::uint8_t* block = data + 2;
    const std::size_t n = std::min<std::size_t>(size - 2, 65535);

    // The codec itself, within the room it is given.
    std::vector<std::uint8_t> work(LZW3_WORK_SIZE);
    std::vector<std::uint8_t> out(TRANSFER_SIZE);
    std::uint32_t length = TRANSFER_SIZE;
    lzw3Codec(kLzw3CommandDecompress, work.data(), block, static_cast<std::uint16_t>(n), out.data(), length);
    if (length > TRANSFER_SIZE)
        __builtin_trap();

    if ((data[1] & 2) != 0) {
        const ImageKey key{(data[1] & 4) != 0, 0x5A3C};
        ImageRecordReader reader(key, level);
        std::size_t at = 2;
        const auto read = [&](std::uint8_t* bytes, std::size_t count) {
            if (count > size - at)
                throw GError(1, 1, "end of input", true);
            std::memcpy(bytes, data + at, count);
            at += count;
        };
        try {
            std::uint16_t stored = 0;
            while (at < size && reader.readPart(read, TRANSFER_SIZE, stored))
                if (reader.decodePart(out.data(), key.scrambled) > TRANSFER_SIZE)
                    __builtin_trap();
        } catch (const GError&) {
        }
        return 0;
    }

    tvCompressor compressor;
    try {
        if (wholeRecord) {
            std::vector<std::uint8_t> record(kRecordBufferSize);
            std::memcpy(record.data() + kRecordHeadLength, block,
                        std::min<std::size_t>(n, record.size() - kRecordHeadLength));
            setRecordLength(record.data(), static_cast<std::uint16_t>(n));
            if (compressor.uncompressRecord(level, record.data()) > kRecordDataRoom)
                __builtin_trap();
        } else {
            compressor.allocateBuffers(level);
            const std::size_t part = std::min<std::size_t>(n, COPY_BUFFER_SIZE);
            std::memcpy(compressor.getCopyBuffer(), block, part);
            if (compressor.uncompressPart(level, out.data(), static_cast<std::uint16_t>(n)) > TRANSFER_SIZE)
                __builtin_trap();
        }
    } catch (const GError&) {
    }
    return 0;
}
