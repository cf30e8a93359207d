// The one writer of image records for the copy drivers: the form
// ImageRecordReader reads back. A record's data is compressed in place
// after its head at the image's level, the head's length set, then the data
// scrambled with the image's key; a part is compressed into the writer's
// buffer as u16 (n + 2) and the block, the block scrambled when asked.
#pragma once

#include "tovra/src/core/format/ImageCodec/ImageKey.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Tovra {

class tvCompressor;

class ImageRecordWriter {
public:
    // level: the image's ("Tovra::FlagImplode"), 0 for none.
    ImageRecordWriter(ImageKey key, int level);
    ~ImageRecordWriter();
    ImageRecordWriter(const ImageRecordWriter&) = delete;
    ImageRecordWriter& operator=(const ImageRecordWriter&) = delete;

    const ImageKey& key() const noexcept { return key_; }
    void setKey(ImageKey key) noexcept { key_ = key; }
    int level() const noexcept { return level_; }
    void setLevel(int level) noexcept { level_ = level; }

    void scramble(std::uint8_t* bytes, std::uint16_t length) const { key_.scramble(bytes, length); }

    // The record in a record buffer: its head and n data bytes (at most
    // 32,988), compressed when compressed and the image has a level. Gives
    // the record's length with its head.
    std::size_t encodeRecord(std::uint8_t* record, std::uint16_t n, bool compressed = true);
    // length data bytes as a part in the writer's buffer, the block
    // scrambled when scrambled; length becomes the part's.
    const std::uint8_t* encodePart(const std::uint8_t* data, std::uint16_t& length, bool scrambled);

    // The 20 data bytes of a CRC record: the CRC twice, then zeros, scrambled.
    void crcRecordData(std::uint32_t crc, std::uint8_t* data) const;

private:
    tvCompressor& compressor();

    ImageKey key_;
    int level_;
    std::unique_ptr<tvCompressor> compressor_;
};

} // namespace Tovra
