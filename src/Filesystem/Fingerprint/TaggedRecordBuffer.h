// The tagged records of one sector of a disk's first track: a magic, records
// {tag, length, data}, and a terminator record holding the CRC-32 of what
// comes before it. The bytes after the terminator are not part of the
// format and are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Filesystem {

struct TaggedRecord {
    std::int32_t tag = 0;
    std::shared_ptr<std::uint8_t[]> data;
    // Written in 16 bits.
    std::uint32_t length = 0;
};

class TaggedRecordBuffer {
public:
    static constexpr std::uint8_t kMagic[8] = {0x12, 0x91, 0xF2, 0x60, 0x90, 0xA0, 0x2F, 0x19};
    static constexpr std::int32_t kTagEnd = 0;
    static constexpr std::int32_t kTagEndAlternative = -1;
    // The record of the last clone; the disk's identification UUID.
    static constexpr std::int32_t kTagLastClone = 1;
    static constexpr std::int32_t kTagDiskUuid = 4;

    // An image that fails any check gives no records.
    TaggedRecordBuffer(const std::uint8_t* image, std::size_t size);

    // False with data empty and length 0 when the tag is absent.
    bool findRecord(std::int32_t tag, std::shared_ptr<std::uint8_t[]>& data, std::uint32_t& length) const;
    bool hasRecord(std::int32_t tag) const;
    // Replaces the first record with the tag, else appends one; the data is copied.
    void setRecord(std::int32_t tag, const void* data, std::uint32_t length);
    void removeRecord(std::int32_t tag);
    // Writes magic, records and terminator into the first length bytes of
    // image (at most the size given at construction); the rest stays.
    void serialize(std::uint8_t* image, std::size_t& length);

    const std::vector<TaggedRecord>& getRecords() const noexcept { return mRecords; }
    // The image held the magic and a terminator with the right checksum.
    bool isValid() const noexcept { return mValid; }

private:
    std::uint8_t readByte();
    void readBytes(std::uint8_t* out, std::size_t n);
    void writeBytes(const void* in, std::size_t n);

    std::vector<TaggedRecord> mRecords;
    std::vector<std::uint8_t> mImage;
    std::size_t mCursor = 0;
    std::size_t mCapacity;
    bool mAtEnd = false;
    bool mValid = false;
};

} // namespace Tovra::Filesystem
