// An owned or borrowed byte buffer with spare room behind its length.
#pragma once

#include <cstdint>

class AReadStream;
class AWriteStream;

class ABuffer {
public:
    explicit ABuffer(std::uint32_t size = 0, bool owner = true);
    // With copy, the bytes are copied into an own allocation; without, the
    // pointer is kept as it is.
    ABuffer(const void* bytes, std::uint32_t size, bool owner, bool copy);
    explicit ABuffer(AReadStream& stream, std::uint32_t* count = nullptr);
    ABuffer(const ABuffer&) = delete;
    ABuffer& operator=(const ABuffer&) = delete;
    ~ABuffer();

    std::uint8_t* data() { return mData; }
    const std::uint8_t* data() const { return mData; }
    std::uint32_t size() const { return mSize; }
    std::uint32_t reserve() const { return mReserve; }
    bool isOwner() const { return mOwner != 0; }

    void resize(std::uint32_t size, std::uint32_t reserve);
    void setSize(std::uint32_t size);
    void setReserve(std::uint32_t reserve);

    std::uint32_t readFrom(AReadStream& stream, std::uint32_t* count = nullptr);
    std::uint32_t writeTo(AWriteStream& stream) const;

private:
    std::uint8_t* allocate(std::uint32_t n);

    std::uint8_t* mData = nullptr;
    std::uint32_t mSize = 0;
    std::uint32_t mReserve = 0;
    std::int32_t mOwner = 0;
};
