// The one reader of image records for the copy drivers. A record is a
// 10-byte head (its data length at byte 8) and its data, scrambled with the
// image's key and, at a compression level, compressed in place; a part is a
// u16 (n + 2) and an n-byte compressed block, scrambled as the image says.
// Decoding works in the caller's buffer; a record's CRC is the caller's to
// take over the data decoded, so decoding and checking stay apart.
#pragma once

#include "tovra/src/core/format/ImageCodec/ImageKey.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace Tovra {

class tvCompressor;

inline constexpr std::uint16_t kCrcRecordDataSize = 20;

class ImageRecordReader {
public:
    // Reads exactly count bytes, or raises the caller's own error.
    using ReadBytes = std::function<void(std::uint8_t* bytes, std::size_t count)>;

    // level: the image's ("Tovra::FlagExplode"), 0 for none; compressor:
    // one whose buffers are shared, else the reader makes its own.
    ImageRecordReader(ImageKey key, int level, tvCompressor* compressor = nullptr);
    ~ImageRecordReader();
    ImageRecordReader(const ImageRecordReader&) = delete;
    ImageRecordReader& operator=(const ImageRecordReader&) = delete;

    const ImageKey& key() const noexcept { return key_; }
    void setKey(ImageKey key) noexcept { key_ = key; }
    int level() const noexcept { return level_; }
    void setLevel(int level) noexcept { level_ = level; }

    void unscramble(std::uint8_t* bytes, std::uint16_t length) const { key_.unscramble(bytes, length); }

    // The record in a record buffer (head and its stored data): the data
    // unscrambled, then, when compressed and the image has a level,
    // decompressed in place with the head's length set. Gives the length.
    std::uint16_t decodeRecord(std::uint8_t* record, bool compressed = true);
    // decodeRecord's decompression alone, of data already unscrambled.
    std::uint16_t uncompressRecord(std::uint8_t* record);

    // The 20 data bytes of a CRC record, unscrambled in a copy: false when
    // its two copies of the CRC differ.
    bool crcRecordData(const std::uint8_t* data, std::uint32_t& crc) const;

    // A part through read: its length word, then, when the word is at least
    // 2 and its block fits room bytes, the block into the part buffer. False,
    // nothing more read, otherwise; stored is the word either way.
    bool readPart(const ReadBytes& read, std::uint32_t room, std::uint16_t& stored);
    // The block readPart read, unscrambled first when scrambled, decoded
    // into destination (room TRANSFER_SIZE). Gives the decoded length.
    std::uint16_t decodePart(std::uint8_t* destination, bool scrambled);
    // The n-byte block a caller put in the part buffer, decoded as decodePart.
    std::uint16_t decodePart(std::uint8_t* destination, std::uint16_t n, bool scrambled);
    // Where a part's block is read to, and its room.
    std::uint8_t* partBuffer();
    std::uint32_t partRoom();

private:
    tvCompressor& compressor();

    ImageKey key_;
    int level_;
    tvCompressor* shared_;
    std::unique_ptr<tvCompressor> own_;
    std::uint16_t partLength_ = 0;
};

} // namespace Tovra
