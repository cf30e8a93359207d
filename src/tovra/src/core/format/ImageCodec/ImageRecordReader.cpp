/*
 * Turns stored records, CRC records and parts back into plain data, first unscrambling with the
 * key and then decompressing at the current level. Parts take two steps: readPart fills the
 * compressor's part buffer and remembers the block's length, and decodePart works on that same
 * buffer, so nothing else may use a shared compressor between the two.
 */
#include "tovra/src/core/format/ImageCodec/ImageRecordReader.h"

#include "Core/ByteOrder.h"
#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"

#include <cstring>

namespace Tovra {

ImageRecordReader::ImageRecordReader(ImageKey key, int level, tvCompressor* compressor)
    : key_(key), level_(level), shared_(compressor)
{
}

// Defined here, where tvCompressor is complete: the header only declares it, and unique_ptr needs
// the full type to delete it.
ImageRecordReader::~ImageRecordReader() = default;

tvCompressor& ImageRecordReader::compressor()
{
    // A shared compressor is not owned and must outlive the reader.
    if (shared_ != nullptr)
        return *shared_;
    if (!own_)
        own_ = std::make_unique<tvCompressor>();
    return *own_;
}

std::uint16_t ImageRecordReader::decodeRecord(std::uint8_t* record, bool compressed)
{
    // The head is stored plain, so the length can be read before the key is applied.
    unscramble(record + kRecordHeadLength, recordLength(record));
    return compressed ? uncompressRecord(record) : recordLength(record);
}

std::uint16_t ImageRecordReader::uncompressRecord(std::uint8_t* record)
{
    if (level_ == kLevelNone)
        return recordLength(record);
    return tvUnCompress(compressor(), level_, record);
}

bool ImageRecordReader::crcRecordData(const std::uint8_t* data, std::uint32_t& crc) const
{
    // Working on a copy leaves the caller's bytes as stored; crc is set even when the two values
    // differ.
    std::uint8_t copy[kCrcRecordDataSize];
    std::memcpy(copy, data, sizeof copy);
    unscramble(copy, sizeof copy);
    crc = Core::loadLittleEndian32(copy);
    return Core::loadLittleEndian32(copy + 4) == crc;
}

std::uint8_t* ImageRecordReader::partBuffer()
{
    tvCompressor& c = compressor();
    c.allocateBuffers(level_);
    return c.getCopyBuffer();
}

std::uint32_t ImageRecordReader::partRoom()
{
    tvCompressor& c = compressor();
    c.allocateBuffers(level_);
    return static_cast<std::uint32_t>(c.getCompressionBufferSize());
}

bool ImageRecordReader::readPart(const ReadBytes& read, std::uint32_t room, std::uint16_t& stored)
{
    std::uint8_t word[2];
    read(word, sizeof word);
    // Bytes 02 01 give 258, a block of 256 bytes; a word of 2 is an empty block.
    stored = static_cast<std::uint16_t>(word[0] | word[1] << 8);
    // The block goes into the part buffer: it may never take more.
    if (stored < 2 || stored - 2u > room || stored - 2u > partRoom())
        return false;
    partLength_ = static_cast<std::uint16_t>(stored - 2);
    read(partBuffer(), partLength_);
    return true;
}

std::uint16_t ImageRecordReader::decodePart(std::uint8_t* destination, bool scrambled)
{
    return decodePart(destination, partLength_, scrambled);
}

std::uint16_t ImageRecordReader::decodePart(std::uint8_t* destination, std::uint16_t n, bool scrambled)
{
    std::uint8_t* block = partBuffer();
    // A block longer than the buffer is the codec's error to raise.
    if (scrambled && n <= partRoom())
        unscramble(block, n);
    return tvUnCompressPart(compressor(), level_, destination, n);
}

} // namespace Tovra
