// Seekable byte streams, the in-memory stream, and little-endian writers and
// readers over a stream. Writers and readers never throw on bad data: a short
// transfer or a malformed value calls a hook, and the concrete class decides
// what that means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Utilities {

class BinaryStream {
public:
    BinaryStream() = default;
    BinaryStream(const BinaryStream&) = delete;
    BinaryStream& operator=(const BinaryStream&) = delete;
    virtual ~BinaryStream();

    // Bytes delivered, at most count.
    virtual std::size_t read(void* buffer, std::size_t count) = 0;
    // Bytes accepted, at most count.
    virtual std::size_t write(const void* buffer, std::size_t count) = 0;
    virtual void setPosition(std::int64_t offset) = 0;
    virtual void seekFromCurrent(std::int64_t delta) = 0;
    virtual void seekFromEnd(std::int64_t delta) = 0;
    virtual std::int64_t getPosition() = 0;
    virtual std::int64_t getLength() = 0;
    virtual void flush();
};

// A byte buffer with a length and a position. Positioning is not checked: a
// position past the end reads nothing, a write there moves the end past the
// skipped bytes (zero in an owned buffer); a negative position reads and
// writes nothing.
class BinaryStreamMemory : public BinaryStream {
public:
    // Over the caller's buffer: length = capacity = size. Never grows or
    // frees it; writes past its size are not accepted.
    BinaryStreamMemory(void* buffer, std::size_t size);
    // Over a buffer the stream only reads; it accepts no writes.
    BinaryStreamMemory(const void* buffer, std::size_t size);
    // Owns a buffer of the capacity (at least 1) that grows by doubling.
    explicit BinaryStreamMemory(std::size_t capacity = 128);
    ~BinaryStreamMemory() override;

    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t count) override;
    void setPosition(std::int64_t offset) override;
    void seekFromCurrent(std::int64_t delta) override;
    void seekFromEnd(std::int64_t delta) override;
    std::int64_t getPosition() override;
    std::int64_t getLength() override;

    // The first byte; valid until the next growth.
    std::uint8_t* getBuffer() const noexcept { return first_; }
    std::size_t size() const noexcept { return length_; }
    std::size_t capacity() const noexcept { return capacity_; }
    void clear() noexcept;
    // Moves the end of data; no growth, no fill (kept within the capacity).
    void setLength(std::size_t length) noexcept;

private:
    void grow(std::size_t need);

    std::unique_ptr<std::uint8_t[]> owned_;
    std::uint8_t* first_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t length_ = 0;
    std::int64_t position_ = 0;
    bool readOnly_ = false;
};

class BinaryStreamDeserialiser {
public:
    explicit BinaryStreamDeserialiser(BinaryStream& stream) noexcept : stream_(stream) {}
    BinaryStreamDeserialiser(const BinaryStreamDeserialiser&) = delete;
    BinaryStreamDeserialiser& operator=(const BinaryStreamDeserialiser&) = delete;
    virtual ~BinaryStreamDeserialiser();

    // The stream delivered fewer bytes than asked for.
    virtual void onShortRead() = 0;
    // A value read violates its encoding.
    virtual void onFormatError() = 0;

    // Calls onShortRead once when fewer than n bytes arrive; the missing
    // bytes read as 0.
    void readBytes(void* buffer, std::uint32_t n);
    std::uint8_t readUInt8();
    std::int8_t readInt8();
    // byte != 0; a byte above 1 calls onFormatError.
    bool readBool();
    std::uint16_t readUInt16();
    std::int16_t readInt16();
    std::uint32_t readUInt32();
    std::int32_t readInt32();
    std::uint64_t readUInt64();
    // A uint32 v; when v > 0xFFFF the next uint32 must be ~v, else
    // onFormatError. Gives v either way.
    std::uint32_t readCheckedLength();
    // A checked length of UTF-8 bytes, then the bytes, decoded.
    void readUcs2String(std::u16string& text);
    void skip(std::int64_t n);

    BinaryStream& getStream() const noexcept { return stream_; }
    // Bytes between the position and the end of the stream (0 when past it).
    std::uint64_t bytesLeft() const;

private:
    BinaryStream& stream_;
    std::unique_ptr<std::uint8_t[]> scratch_;
    std::size_t scratchSize_ = 0;
};

class BinaryStreamSerialiser {
public:
    explicit BinaryStreamSerialiser(BinaryStream& stream) noexcept : stream_(stream) {}
    BinaryStreamSerialiser(const BinaryStreamSerialiser&) = delete;
    BinaryStreamSerialiser& operator=(const BinaryStreamSerialiser&) = delete;
    virtual ~BinaryStreamSerialiser();

    // The stream accepted fewer bytes than given.
    virtual void onShortWrite() = 0;

    // Calls onShortWrite once when the stream accepts fewer than n bytes.
    void writeBytes(const void* data, std::uint32_t n);
    void writeUInt8(std::uint8_t value);
    void writeUInt16(std::uint16_t value);
    void writeInt16(std::int16_t value);
    void writeUInt32(std::uint32_t value);
    void writeInt32(std::int32_t value);
    void writeUInt64(std::uint64_t value);
    void writeInt64(std::int64_t value);
    // The low 32 bits of n, followed by their complement when n > 0xFFFF.
    // A length beyond 32 bits cannot be read back: it throws XRuntimeGeneric
    // and writes nothing.
    void writeLength(std::uint64_t n);
    // The UTF-8 form: its byte count as a length, then the bytes.
    void writeString(const std::u16string& text);
    // The same as writeLength and writeString.
    void writeCheckedLength(std::uint32_t value) { writeLength(value); }
    void writeUcs2String(const std::u16string& text) { writeString(text); }

    BinaryStream& getStream() const noexcept { return stream_; }

private:
    BinaryStream& stream_;
};

// Reading hooks that do nothing: reading goes on with what arrived.
class BinaryStreamDeserialiserSimple : public BinaryStreamDeserialiser {
public:
    using BinaryStreamDeserialiser::BinaryStreamDeserialiser;
    ~BinaryStreamDeserialiserSimple() override;
    void onShortRead() override {}
    void onFormatError() override {}
};

// A short write throws XRuntimeGeneric, so written data is never silently
// incomplete.
class BinaryStreamSerialiserSimple : public BinaryStreamSerialiser {
public:
    using BinaryStreamSerialiser::BinaryStreamSerialiser;
    ~BinaryStreamSerialiserSimple() override;
    void onShortWrite() override;
};

} // namespace Tovra::Utilities
