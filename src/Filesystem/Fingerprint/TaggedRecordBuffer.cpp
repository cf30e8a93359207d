#include "Filesystem/Fingerprint/TaggedRecordBuffer.h"

#include "Core/ByteOrder.h"
#include "Core/Crc32.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Filesystem {

TaggedRecordBuffer::TaggedRecordBuffer(const std::uint8_t* image, std::size_t size)
    : mImage(image, image + size), mCapacity(size)
{
    std::uint8_t magic[8];
    readBytes(magic, sizeof magic);
    if (mAtEnd || std::memcmp(magic, kMagic, sizeof magic) != 0)
        return;
    for (;;) {
        const std::uint32_t expected = Core::crc32(mImage.data(), std::min(mCursor, mCapacity));
        std::uint8_t head[6];
        readBytes(head, 4);
        const std::int32_t tag =
            mAtEnd ? kTagEndAlternative : static_cast<std::int32_t>(Core::loadLittleEndian32(head));
        readBytes(head + 4, 2);
        const std::uint32_t length = mAtEnd ? 0 : Core::loadLittleEndian16(head + 4);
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
        const std::uint32_t stored = length == 4 && !mAtEnd ? Core::loadLittleEndian32(data.get()) : 0;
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
        std::uint8_t head[6];
        Core::storeLittleEndian32(head, static_cast<std::uint32_t>(tag));
        Core::storeLittleEndian16(head + 4, static_cast<std::uint16_t>(n));
        writeBytes(head, sizeof head);
    };
    for (const TaggedRecord& record : mRecords) {
        writeHead(record.tag, record.length & 0xFFFF);
        writeBytes(record.data.get(), record.length & 0xFFFF);
    }
    const std::uint32_t crc = Core::crc32(mImage.data(), mCursor);
    writeHead(kTagEnd, 4);
    std::uint8_t value[4];
    Core::storeLittleEndian32(value, crc);
    writeBytes(value, sizeof value);
    // Nothing written: an empty buffer may have no bytes at all.
    if (mCursor != 0)
        std::memcpy(image, mImage.data(), mCursor);
    length = mCursor;
}

} // namespace Tovra::Filesystem
