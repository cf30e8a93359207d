// Block-aligned buffering between a user that reads and writes arbitrary
// byte ranges and a stream that wants transfers ending on block boundaries:
// large requests go to the stream directly in their aligned part, small ones
// are gathered in a buffer whose window starts on a block boundary.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tovra::Utilities {

class BinaryStream;

class AligningBuffer {
public:
    // The buffer memory belongs to the caller and must outlive this object.
    // A block size of 0 means the buffer size; the buffer size must be a
    // non-zero multiple of the block size. With chunked, every stream
    // transfer is issued in pieces of at most the block size.
    AligningBuffer(void* buffer, std::size_t bufferSize, BinaryStream& stream, bool chunked = false,
                   std::size_t blockSize = 0);
    AligningBuffer(const AligningBuffer&) = delete;
    AligningBuffer& operator=(const AligningBuffer&) = delete;
    // Writes nothing: owners call flush first.
    ~AligningBuffer();

    // Bytes delivered; fewer than length only at the end of the stream, or
    // when allowShort lets the buffer stop early.
    std::size_t read(void* destination, std::size_t length, bool allowShort = false);
    // Bytes accepted; fewer than length when the stream takes fewer.
    std::size_t write(const void* source, std::size_t length, bool allowShort = false);
    // Writes all pending bytes and empties the buffer. A stream that takes
    // none of them throws XRuntimeGeneric; the bytes stay pending.
    void flush();

    void setPosition(std::uint64_t offset);
    void seekFromCurrent(std::int64_t distance);
    void seekFromEnd(std::int64_t distance);
    std::uint64_t getPosition() const noexcept { return position_; }
    // The stream's length, or the end of buffered data beyond it.
    std::uint64_t getLength() const;
    bool isChunked() const noexcept { return chunked_; }

    // Copies the buffered bytes (getBufferedSize of them) to destination.
    void getBufferContents(void* destination) const;
    std::size_t getBufferedSize() const noexcept { return static_cast<std::size_t>(validEnd_ - validStart_); }
    std::uint64_t getBufferedStart() const noexcept { return offsetOf(validStart_); }
    std::uint64_t getBufferedEnd() const noexcept { return offsetOf(validEnd_); }
    std::size_t getReadableSize() const noexcept
    {
        return cursor_ < validEnd_ ? static_cast<std::size_t>(validEnd_ - cursor_) : 0;
    }
    std::size_t getWritableSize() const noexcept { return static_cast<std::size_t>(bufferEnd_ - cursor_); }
    std::size_t getBlockSize() const noexcept { return blockSize_; }

private:
    std::uint64_t offsetOf(const std::uint8_t* place) const noexcept
    {
        return windowBase_ + static_cast<std::uint64_t>(place - bufferStart_);
    }
    void reset() noexcept;
    std::size_t streamRead(std::uint8_t* destination, std::size_t n);
    std::size_t streamWrite(const std::uint8_t* source, std::size_t n);
    void seekStream(std::uint64_t offset);
    std::size_t alignedLength(std::size_t n) const noexcept;
    std::size_t copyOut(std::uint8_t* destination, std::size_t n) noexcept;
    std::size_t copyIn(const std::uint8_t* source, std::size_t n) noexcept;
    bool writeOut();
    std::size_t readDirect(std::uint8_t* destination, std::size_t n);
    std::size_t writeDirect(const std::uint8_t* source, std::size_t n);
    void refill();

    std::uint8_t* bufferStart_;
    std::uint8_t* bufferEnd_;
    std::uint8_t* validStart_;
    std::uint8_t* validEnd_;
    std::uint8_t* cursor_;
    bool dirty_ = false;
    std::size_t bufferSize_;
    std::size_t blockSize_;
    std::uint64_t position_ = 0;
    std::uint64_t windowBase_ = 0;
    std::uint64_t streamPosition_ = 0;
    BinaryStream& stream_;
    bool chunked_;
};

} // namespace Tovra::Utilities
