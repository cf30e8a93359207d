#include "Filesystem/Fingerprint/TaggedRecordBuffer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace Tovra::Filesystem {

namespace {

std::uint32_t crcOf(const std::uint8_t* bytes, std::size_t n)
{
    return static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), bytes, static_cast<uInt>(n)));
}

std::uint32_t little(const std::uint8_t* p, std::size_t n)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < n; ++i)
        value |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return value;
}

} // namespace

TaggedRecordBuffer::TaggedRecordBuffer(const std::uint8_t* image, std::size_t size)
    : mImage(image, image + size), mCapacity(size)
{
    std::uint8_t magic[8];
    readBytes(magic, sizeof magic);
    if (mAtEnd || std::memcmp(magic, kMagic, sizeof magic) != 0)
        return;
    for (;;) {
        const std::uint32_t expected = crcOf(mImage.data(), std::min(mCursor, mCapacity));
        std::uint8_t head[6];
        readBytes(head, 4);
        const std::int32_t tag = mAtEnd ? kTagEndAlternative : static_cast<std::int32_t>(little(head, 4));
        readBytes(head + 4, 2);
        const std::uint32_t length = mAtEnd ? 0 : little(head + 4, 2);
        std::shared_ptr<std::uint8_t[]> data(new std::uint8_t[length == 0 ? 1 : length]);
        readBytes(data.get(), length);
        if (tag != kTagEnd && tag != kTagEndAlternative) {
            mRecords.push_back(TaggedRecord{tag, std::move(data), length});
            if (mAtEnd) {
                // The records ran past the sector: no terminator follows.
                mRecords.clear();
                return;
            }
            continue;
        }
        const std::uint32_t stored = length == 4 && !mAtEnd ? little(data.get(), 4) : 0;
        if (stored != expected || mAtEnd) {
            mRecords.clear();
            return;
        }
        mValid = true;
        return;
    }
}

std::uint8_t TaggedRecordBuffer::readByte()
{
    if (mCursor >= mCapacity) {
        mAtEnd = true;
        return 0;
    }
    return mImage[mCursor++];
}

void TaggedRecordBuffer::readBytes(std::uint8_t* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = readByte();
}

void TaggedRecordBuffer::writeBytes(const void* in, std::size_t n)
{
    const auto* bytes = static_cast<const std::uint8_t*>(in);
    for (std::size_t i = 0; i < n; ++i) {
        if (mAtEnd || mCursor >= mCapacity) {
            mAtEnd = true;
            return;
        }
        mImage[mCursor++] = bytes[i];
    }
}

bool TaggedRecordBuffer::findRecord(std::int32_t tag, std::shared_ptr<std::uint8_t[]>& data,
                                    std::uint32_t& length) const
{
    for (const TaggedRecord& record : mRecords) {
        if (record.tag == tag) {
            data = record.data;
            length = record.length;
            return true;
        }
    }
    data.reset();
    length = 0;
    return false;
}

bool TaggedRecordBuffer::hasRecord(std::int32_t tag) const
{
    return std::any_of(mRecords.begin(), mRecords.end(), [tag](const TaggedRecord& r) { return r.tag == tag; });
}

void TaggedRecordBuffer::setRecord(std::int32_t tag, const void* data, std::uint32_t length)
{
    std::shared_ptr<std::uint8_t[]> copy(new std::uint8_t[length == 0 ? 1 : length]);
    if (length != 0)
        std::memcpy(copy.get(), data, length);
    for (TaggedRecord& record : mRecords) {
        if (record.tag == tag) {
            record.data = std::move(copy);
            record.length = length;
            return;
        }
    }
    mRecords.push_back(TaggedRecord{tag, std::move(copy), length});
}

void TaggedRecordBuffer::removeRecord(std::int32_t tag)
{
    const auto it = std::find_if(mRecords.begin(), mRecords.end(), [tag](const TaggedRecord& r) { return r.tag == tag; });
    if (it != mRecords.end())
        mRecords.erase(it);
}

void TaggedRecordBuffer::serialize(std::uint8_t* image, std::size_t& length)
{
    mCursor = 0;
    mAtEnd = false;
    writeBytes(kMagic, sizeof kMagic);
    const auto writeHead = [this](std::int32_t tag, std::uint32_t n) {
        const std::uint32_t t = static_cast<std::uint32_t>(tag);
        const std::uint8_t head[6] = {static_cast<std::uint8_t>(t),       static_cast<std::uint8_t>(t >> 8),
                                      static_cast<std::uint8_t>(t >> 16), static_cast<std::uint8_t>(t >> 24),
                                      static_cast<std::uint8_t>(n),       static_cast<std::uint8_t>(n >> 8)};
        writeBytes(head, sizeof head);
    };
    for (const TaggedRecord& record : mRecords) {
        writeHead(record.tag, record.length & 0xFFFF);
        writeBytes(record.data.get(), record.length & 0xFFFF);
    }
    const std::uint32_t crc = crcOf(mImage.data(), mCursor);
    writeHead(kTagEnd, 4);
    const std::uint8_t value[4] = {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                                   static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)};
    writeBytes(value, sizeof value);
    // Nothing written: an empty buffer may have no bytes at all.
    if (mCursor != 0)
        std::memcpy(image, mImage.data(), mCursor);
    length = mCursor;
}

} // namespace Tovra::Filesystem
