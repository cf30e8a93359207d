#include "Utilities/Properties/BinaryStream.h"

#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace Tovra::Utilities {

namespace {

const char* const kMemoryClassName = "BinaryStreamMemory";

} // namespace

// --- BinaryStream ------------------------------------------------------------

BinaryStream::~BinaryStream() = default;

void BinaryStream::flush() {}

// --- BinaryStreamMemory ------------------------------------------------------

BinaryStreamMemory::BinaryStreamMemory(void* buffer, std::size_t size)
    : first_(static_cast<std::uint8_t*>(buffer)), capacity_(size), length_(size)
{
    Core::TraceScope scope(kMemoryClassName, "constructor");
}

BinaryStreamMemory::BinaryStreamMemory(const void* buffer, std::size_t size)
    : first_(static_cast<std::uint8_t*>(const_cast<void*>(buffer))), capacity_(size), length_(size),
      readOnly_(true)
{
    Core::TraceScope scope(kMemoryClassName, "readonly constructor");
}

BinaryStreamMemory::BinaryStreamMemory(std::size_t capacity)
{
    Core::TraceScope scope(kMemoryClassName, "default constructor");
    capacity_ = std::max<std::size_t>(capacity, 1);
    owned_.reset(new std::uint8_t[capacity_]());
    first_ = owned_.get();
}

BinaryStreamMemory::~BinaryStreamMemory()
{
    Core::TraceScope scope(kMemoryClassName, "destructor");
}

std::size_t BinaryStreamMemory::read(void* buffer, std::size_t count)
{
    if (position_ < 0 || static_cast<std::uint64_t>(position_) >= length_)
        return 0;
    const std::size_t position = static_cast<std::size_t>(position_);
    const std::size_t n = std::min(count, length_ - position);
    if (n != 0)
        std::memcpy(buffer, first_ + position, n);
    position_ += static_cast<std::int64_t>(n);
    return n;
}

std::size_t BinaryStreamMemory::write(const void* buffer, std::size_t count)
{
    if (position_ < 0 || readOnly_)
        return 0;
    const std::uint64_t position = static_cast<std::uint64_t>(position_);
    if (position < capacity_ ? count > capacity_ - position : count != 0) {
        if (owned_) {
            if (position > std::numeric_limits<std::size_t>::max() - count)
                throw std::bad_alloc();
            grow(static_cast<std::size_t>(position) + count);
        }
    }
    if (position >= capacity_)
        return 0;
    const std::size_t n = std::min(count, capacity_ - static_cast<std::size_t>(position));
    if (n == 0)
        return 0;
    std::memcpy(first_ + position, buffer, n);
    position_ += static_cast<std::int64_t>(n);
    length_ = std::max(length_, static_cast<std::size_t>(position_));
    return n;
}

void BinaryStreamMemory::grow(std::size_t need)
{
    if (need <= capacity_)
        return;
    std::size_t capacity = capacity_;
    while (capacity < need) {
        if (capacity > std::numeric_limits<std::size_t>::max() / 2)
            throw std::bad_alloc();
        capacity *= 2;
    }
    // Zero-filled, so bytes skipped by a write past the end read as 0.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[capacity]());
    if (length_ != 0)
        std::memcpy(buffer.get(), first_, length_);
    owned_ = std::move(buffer);
    first_ = owned_.get();
    capacity_ = capacity;
}

void BinaryStreamMemory::setPosition(std::int64_t offset)
{
    position_ = offset;
}

void BinaryStreamMemory::seekFromCurrent(std::int64_t delta)
{
    position_ += delta;
}

void BinaryStreamMemory::seekFromEnd(std::int64_t delta)
{
    position_ = static_cast<std::int64_t>(length_) + delta;
}

std::int64_t BinaryStreamMemory::getPosition()
{
    return position_;
}

std::int64_t BinaryStreamMemory::getLength()
{
    return static_cast<std::int64_t>(length_);
}

void BinaryStreamMemory::clear() noexcept
{
    length_ = 0;
    position_ = 0;
}

void BinaryStreamMemory::setLength(std::size_t length) noexcept
{
    length_ = std::min(length, capacity_);
}

// --- BinaryStreamDeserialiser ------------------------------------------------

BinaryStreamDeserialiser::~BinaryStreamDeserialiser() = default;

void BinaryStreamDeserialiser::readBytes(void* buffer, std::uint32_t n)
{
    const std::size_t got = stream_.read(buffer, n);
    if (got < n) {
        std::memset(static_cast<std::uint8_t*>(buffer) + got, 0, n - got);
        onShortRead();
    }
}

std::uint8_t BinaryStreamDeserialiser::readUInt8()
{
    std::uint8_t byte = 0;
    readBytes(&byte, 1);
    return byte;
}

std::int8_t BinaryStreamDeserialiser::readInt8()
{
    return static_cast<std::int8_t>(readUInt8());
}

bool BinaryStreamDeserialiser::readBool()
{
    const std::uint8_t byte = readUInt8();
    if (byte > 1)
        onFormatError();
    return byte != 0;
}

std::uint16_t BinaryStreamDeserialiser::readUInt16()
{
    std::uint8_t b[2];
    readBytes(b, 2);
    return Core::loadLittleEndian16(b);
}

std::int16_t BinaryStreamDeserialiser::readInt16()
{
    return static_cast<std::int16_t>(readUInt16());
}

std::uint32_t BinaryStreamDeserialiser::readUInt32()
{
    std::uint8_t b[4];
    readBytes(b, 4);
    return Core::loadLittleEndian32(b);
}

std::int32_t BinaryStreamDeserialiser::readInt32()
{
    return static_cast<std::int32_t>(readUInt32());
}

std::uint64_t BinaryStreamDeserialiser::readUInt64()
{
    std::uint8_t b[8];
    readBytes(b, 8);
    return Core::loadLittleEndian64(b);
}

std::uint32_t BinaryStreamDeserialiser::readCheckedLength()
{
    const std::uint32_t value = readUInt32();
    if (value > 0xFFFF) {
        if (readUInt32() != static_cast<std::uint32_t>(~value))
            onFormatError();
    }
    return value;
}

std::uint64_t BinaryStreamDeserialiser::bytesLeft() const
{
    const std::int64_t length = stream_.getLength();
    const std::int64_t position = stream_.getPosition();
    if (position < 0)
        return 0;
    return length > position ? static_cast<std::uint64_t>(length - position) : 0;
}

void BinaryStreamDeserialiser::readUcs2String(std::u16string& text)
{
    const std::uint32_t length = readCheckedLength();
    text.clear();
    if (length == 0)
        return;
    // A length beyond the data is damage: buffer only what is there.
    const std::uint64_t left = bytesLeft();
    const std::uint32_t available = left < length ? static_cast<std::uint32_t>(left) : length;
    if (available > scratchSize_) {
        scratch_.reset(new std::uint8_t[available]);
        scratchSize_ = available;
    }
    if (available != 0)
        readBytes(scratch_.get(), available);
    if (available < length)
        onShortRead();
    text = ExtLib::utf8StringToUcs2(std::string(reinterpret_cast<const char*>(scratch_.get()), available));
}

void BinaryStreamDeserialiser::skip(std::int64_t n)
{
    stream_.seekFromCurrent(n);
}

// --- BinaryStreamSerialiser --------------------------------------------------

BinaryStreamSerialiser::~BinaryStreamSerialiser() = default;

void BinaryStreamSerialiser::writeBytes(const void* data, std::uint32_t n)
{
    if (static_cast<std::uint32_t>(stream_.write(data, n)) != n)
        onShortWrite();
}

void BinaryStreamSerialiser::writeUInt8(std::uint8_t value)
{
    writeBytes(&value, 1);
}

void BinaryStreamSerialiser::writeUInt16(std::uint16_t value)
{
    std::uint8_t b[2];
    Core::storeLittleEndian16(b, value);
    writeBytes(b, 2);
}

void BinaryStreamSerialiser::writeInt16(std::int16_t value)
{
    writeUInt16(static_cast<std::uint16_t>(value));
}

void BinaryStreamSerialiser::writeUInt32(std::uint32_t value)
{
    std::uint8_t b[4];
    Core::storeLittleEndian32(b, value);
    writeBytes(b, 4);
}

void BinaryStreamSerialiser::writeInt32(std::int32_t value)
{
    writeUInt32(static_cast<std::uint32_t>(value));
}

void BinaryStreamSerialiser::writeUInt64(std::uint64_t value)
{
    std::uint8_t b[8];
    Core::storeLittleEndian64(b, value);
    writeBytes(b, 8);
}

void BinaryStreamSerialiser::writeInt64(std::int64_t value)
{
    writeUInt64(static_cast<std::uint64_t>(value));
}

void BinaryStreamSerialiser::writeLength(std::uint64_t n)
{
    if (n > 0xFFFFFFFFu) {
        throw Core::XRuntimeGeneric(TOVRA_HERE, std::make_shared<Core::ErrorString>(
                                                    "Length " + std::to_string(n) +
                                                    " does not fit the 32 bits of a stored length"));
    }
    const std::uint32_t low = static_cast<std::uint32_t>(n);
    writeUInt32(low);
    if (n > 0xFFFF)
        writeUInt32(~low);
}

void BinaryStreamSerialiser::writeString(const std::u16string& text)
{
    const std::string bytes = ExtLib::ucs2ToUtf8(text);
    writeLength(bytes.size());
    if (!bytes.empty())
        writeBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// --- Simple variants ---------------------------------------------------------

BinaryStreamDeserialiserSimple::~BinaryStreamDeserialiserSimple() = default;
BinaryStreamSerialiserSimple::~BinaryStreamSerialiserSimple() = default;

void BinaryStreamSerialiserSimple::onShortWrite()
{
    throw Core::XRuntimeGeneric(TOVRA_HERE, std::make_shared<Core::ErrorString>(
                                                "Short write: the stream accepted fewer bytes than were written"));
}

} // namespace Tovra::Utilities
