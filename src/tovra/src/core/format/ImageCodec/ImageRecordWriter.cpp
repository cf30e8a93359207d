/*
 * Packs records in the caller's buffer and parts in the compressor's own, compressing before
 * scrambling because the reader unscrambles first. The compressor is made at first use, so a
 * writer at no level that handles records alone never creates one.
 */
#include "tovra/src/core/format/ImageCodec/ImageRecordWriter.h"

#include "Core/ByteOrder.h"
#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"
#include "tovra/src/core/format/ImageCodec/ImageRecordReader.h"

#include <cstring>

namespace Tovra {

ImageRecordWriter::ImageRecordWriter(ImageKey key, int level) : key_(key), level_(level) {}

ImageRecordWriter::~ImageRecordWriter() = default;

tvCompressor& ImageRecordWriter::compressor()
{
    if (!compressor_)
        compressor_ = std::make_unique<tvCompressor>();
    return *compressor_;
}

std::size_t ImageRecordWriter::encodeRecord(std::uint8_t* record, std::uint16_t n, bool compressed)
{
    std::uint16_t length = n;
    if (compressed && level_ != kLevelNone)
        length = tvCompress(compressor(), level_, record, n);
    // The length goes into the head unscrambled: the reader needs it to know how many bytes to
    // unscramble.
    setRecordLength(record, length);
    scramble(record + kRecordHeadLength, length);
    return kRecordHeadLength + length;
}

void ImageRecordWriter::crcRecordData(std::uint32_t crc, std::uint8_t* data) const
{
    std::memset(data, 0, kCrcRecordDataSize);
    Core::storeLittleEndian32(data, crc);
    Core::storeLittleEndian32(data + 4, crc);
    scramble(data, kCrcRecordDataSize);
}

const std::uint8_t* ImageRecordWriter::encodePart(const std::uint8_t* data, std::uint16_t& length, bool scrambled)
{
    tvCompressor& c = compressor();
    c.allocateBuffers(level_);
    std::uint8_t* part = tvCompressPart(c, level_, data, length);
    // The length word stays plain; a part of 258 bytes has 256 scrambled, from byte 2 on.
    if (scrambled && length > 2)
        scramble(part + 2, static_cast<std::uint16_t>(length - 2));
    return part;
}

} // namespace Tovra
