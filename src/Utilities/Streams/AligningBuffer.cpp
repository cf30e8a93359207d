#include "Utilities/Streams/AligningBuffer.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Utilities/Properties/BinaryStream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace Tovra::Utilities {

namespace {

const char* const kClassName = "AligningBuffer";

[[noreturn]] void raise(const Core::SourceLocation& location, const std::string& text)
{
    throw Core::XRuntimeGeneric(location, std::make_shared<Core::ErrorString>(text));
}

std::uint64_t streamOffset(std::int64_t value)
{
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

} // namespace

AligningBuffer::AligningBuffer(void* buffer, std::size_t bufferSize, BinaryStream& stream, bool chunked,
                               std::size_t blockSize)
    : bufferStart_(static_cast<std::uint8_t*>(buffer)), bufferEnd_(bufferStart_ + bufferSize),
      validStart_(bufferStart_), validEnd_(bufferStart_), cursor_(bufferStart_), bufferSize_(bufferSize),
      blockSize_(blockSize == 0 ? bufferSize : blockSize), stream_(stream), chunked_(chunked)
{
    Core::TraceScope scope(kClassName, "constructor");
    if (buffer == nullptr || bufferSize == 0 || bufferSize % blockSize_ != 0)
        raise(TOVRA_HERE, "Aligning buffer of " + std::to_string(bufferSize) +
                              " bytes is no multiple of its block size " + std::to_string(blockSize_));
    position_ = streamOffset(stream_.getPosition());
    streamPosition_ = position_;
    reset();
}

AligningBuffer::~AligningBuffer()
{
    Core::TraceScope scope(kClassName, "destructor");
}

void AligningBuffer::reset() noexcept
{
    windowBase_ = position_ - position_ % blockSize_;
    validStart_ = validEnd_ = cursor_ = bufferStart_ + (position_ - windowBase_);
}

std::size_t AligningBuffer::streamRead(std::uint8_t* destination, std::size_t n)
{
    if (!chunked_)
        return stream_.read(destination, n);
    std::size_t done = 0;
    while (done < n) {
        const std::size_t piece = std::min(n - done, blockSize_);
        const std::size_t got = stream_.read(destination + done, piece);
        done += got;
        if (got < piece)
            break;
    }
    return done;
}

std::size_t AligningBuffer::streamWrite(const std::uint8_t* source, std::size_t n)
{
    if (!chunked_)
        return stream_.write(source, n);
    std::size_t done = 0;
    while (done < n) {
        const std::size_t piece = std::min(n - done, blockSize_);
        const std::size_t put = stream_.write(source + done, piece);
        done += put;
        if (put < piece)
            break;
    }
    return done;
}

void AligningBuffer::seekStream(std::uint64_t offset)
{
    if (streamPosition_ == offset)
        return;
    stream_.setPosition(static_cast<std::int64_t>(offset));
    streamPosition_ = offset;
}

std::size_t AligningBuffer::alignedLength(std::size_t n) const noexcept
{
    const std::size_t intoBlock = static_cast<std::size_t>(position_ % blockSize_);
    const std::size_t gap = intoBlock == 0 ? 0 : blockSize_ - intoBlock;
    if (n < gap)
        return 0;
    return n - (n - gap) % blockSize_;
}

std::size_t AligningBuffer::copyOut(std::uint8_t* destination, std::size_t n) noexcept
{
    if (cursor_ >= validEnd_)
        return 0;
    const std::size_t m = std::min(static_cast<std::size_t>(validEnd_ - cursor_), n);
    if (m == 0)
        return 0;
    std::memcpy(destination, cursor_, m);
    cursor_ += m;
    position_ += m;
    return m;
}

std::size_t AligningBuffer::copyIn(const std::uint8_t* source, std::size_t n) noexcept
{
    const std::size_t room = static_cast<std::size_t>(bufferEnd_ - cursor_);
    // An empty buffer leaves a request that fills it to the stream.
    if (validStart_ == validEnd_ && n >= room)
        return 0;
    const std::size_t m = std::min(room, n);
    if (m == 0)
        return 0;
    std::memcpy(cursor_, source, m);
    // After a partial write out the cursor may lie before the valid start;
    // the bytes between were written once and are still in the buffer.
    if (cursor_ < validStart_)
        validStart_ = cursor_;
    cursor_ += m;
    position_ += m;
    validEnd_ = std::max(validEnd_, cursor_);
    dirty_ = true;
    return m;
}

bool AligningBuffer::writeOut()
{
    if (dirty_) {
        const std::size_t pending = static_cast<std::size_t>(validEnd_ - validStart_);
        seekStream(offsetOf(validStart_));
        const std::size_t put = streamWrite(validStart_, pending);
        streamPosition_ += put;
        if (put < pending) {
            validStart_ += put;
            return false;
        }
        dirty_ = false;
    }
    reset();
    return true;
}

std::size_t AligningBuffer::readDirect(std::uint8_t* destination, std::size_t n)
{
    const std::size_t m = alignedLength(n);
    if (m == 0)
        return 0;
    seekStream(position_);
    const std::size_t got = streamRead(destination, m);
    position_ += got;
    streamPosition_ += got;
    reset();
    return got;
}

std::size_t AligningBuffer::writeDirect(const std::uint8_t* source, std::size_t n)
{
    const std::size_t m = alignedLength(n);
    if (m == 0)
        return 0;
    seekStream(position_);
    const std::size_t put = streamWrite(source, m);
    position_ += put;
    streamPosition_ += put;
    reset();
    return put;
}

void AligningBuffer::refill()
{
    seekStream(position_);
    reset();
    const std::size_t got = streamRead(validStart_, static_cast<std::size_t>(bufferEnd_ - validStart_));
    streamPosition_ += got;
    validEnd_ = validStart_ + got;
}

std::size_t AligningBuffer::read(void* destination, std::size_t length, bool allowShort)
{
    if (length == 0)
        return 0;
    std::uint8_t* out = static_cast<std::uint8_t*>(destination);
    std::size_t n = copyOut(out, length);
    if (n == 0 || (!allowShort && n < length)) {
        if (!writeOut())
            return n;
        n += readDirect(out + n, length - n);
    }
    if (n > 0 && (allowShort || n == length))
        return n;
    refill();
    n += copyOut(out + n, length - n);
    return n;
}

std::size_t AligningBuffer::write(const void* source, std::size_t length, bool allowShort)
{
    if (length == 0)
        return 0;
    const std::uint8_t* in = static_cast<const std::uint8_t*>(source);
    std::size_t n = copyIn(in, length);
    if (cursor_ == bufferEnd_) {
        if (!writeOut())
            return n;
    }
    if (n == 0 || (!allowShort && n < length)) {
        if (!writeOut())
            return n;
        n += writeDirect(in + n, length - n);
        if (n == 0 || (!allowShort && n < length))
            n += copyIn(in + n, length - n);
    }
    return n;
}

void AligningBuffer::flush()
{
    Core::TraceScope scope(kClassName, "flush");
    for (;;) {
        const std::uint8_t* before = validStart_;
        if (writeOut())
            return;
        if (validStart_ == before)
            raise(TOVRA_HERE, "The stream accepted none of the " + std::to_string(getBufferedSize()) +
                                  " buffered bytes at offset " + std::to_string(getBufferedStart()));
    }
}

void AligningBuffer::setPosition(std::uint64_t offset)
{
    if (offset < getBufferedStart() || offset > getBufferedEnd()) {
        flush();
        stream_.setPosition(static_cast<std::int64_t>(offset));
        streamPosition_ = offset;
        position_ = offset;
        reset();
        return;
    }
    position_ = offset;
    cursor_ = bufferStart_ + (offset - windowBase_);
}

void AligningBuffer::seekFromCurrent(std::int64_t distance)
{
    setPosition(position_ + static_cast<std::uint64_t>(distance));
}

void AligningBuffer::seekFromEnd(std::int64_t distance)
{
    setPosition(getLength() + static_cast<std::uint64_t>(distance));
}

std::uint64_t AligningBuffer::getLength() const
{
    return std::max(streamOffset(stream_.getLength()), getBufferedEnd());
}

void AligningBuffer::getBufferContents(void* destination) const
{
    Core::TraceScope scope(kClassName, "getBufferContents");
    const std::size_t size = getBufferedSize();
    if (size != 0)
        std::memcpy(destination, validStart_, size);
}

} // namespace Tovra::Utilities
