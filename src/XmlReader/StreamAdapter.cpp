/*
 * Feeds bytes to a reader that looks with current, moves with advance and then asks failed.
 * Reading at the end of a memory range or signature buffer puts it in the failed state, with atEnd
 * still true. A signature buffer drains the head of a source, and chaining the buffer before that
 * source gives the same bytes back in order.
 */
#include "XmlReader/StreamAdapter.h"

#include <cstring>
#include <utility>

namespace Tovra::Xml {

StreamAdapter::~StreamAdapter() = default;

void StreamAdapter::skip(std::size_t count)
{
    for (std::size_t i = 0; i < count && !atEnd(); ++i)
        advance();
}

std::uint8_t MemoryStreamAdapter::current()
{
    // Nulling both pointers makes failed() true and keeps atEnd() true, since null equals null;
    // advance() then does nothing.
    if (position_ == end_) {
        position_ = nullptr;
        end_ = nullptr;
        return 0;
    }
    return *position_;
}

void MemoryStreamAdapter::advance()
{
    if (position_)
        ++position_;
}

SignatureStreamAdapter::SignatureStreamAdapter(StreamAdapter& source)
{
    while (length_ < kSize) {
        // Failure may show only after a read, so current() comes before failed(). A 5-byte source
        // ends the loop with length_ 5.
        const std::uint8_t byte = source.current();
        if (source.failed())
            break;
        buffer_[length_] = byte;
        source.advance();
        ++length_;
    }
}

std::uint8_t SignatureStreamAdapter::current()
{
    if (position_ >= length_) {
        // failed() tests for a position beyond length_; standing at length_ is merely the end.
        position_ = length_ + 1;
        return 0;
    }
    return buffer_[position_];
}

bool SignatureStreamAdapter::startsWith(std::size_t count, const std::uint8_t* bytes) const
{
    return count <= length_ && count < kSize && std::memcmp(buffer_, bytes, count) == 0;
}

std::size_t SignatureStreamAdapter::findBytes(std::size_t count, const std::uint8_t* bytes, std::size_t from) const
{
    const auto length = static_cast<std::size_t>(length_);
    for (std::size_t offset = from; offset + count <= length; ++offset) {
        if (std::memcmp(buffer_ + offset, bytes, count) == 0)
            return offset;
    }
    return length;
}

std::uint8_t SignatureStreamAdapter::byteAt(std::size_t offset) const
{
    return offset < length_ && offset < kSize ? buffer_[offset] : 0;
}

ChainedStreamAdapter::ChainedStreamAdapter(std::unique_ptr<StreamAdapter> first, std::unique_ptr<StreamAdapter> second)
    : first_(std::move(first)), second_(std::move(second))
{
}

ChainedStreamAdapter::~ChainedStreamAdapter() = default;

bool ChainedStreamAdapter::atEnd()
{
    // Moving from second_ leaves it null, so a source is switched to once. advance() doesn't
    // switch; crossing over is left to atEnd() and current().
    if (first_->atEnd() && second_) {
        first_ = std::move(second_);
    }
    return first_->atEnd();
}

std::uint8_t ChainedStreamAdapter::current()
{
    const std::uint8_t byte = first_->current();
    if (first_->failed() && second_) {
        first_ = std::move(second_);
        return first_->current();
    }
    return byte;
}

void ChainedStreamAdapter::append(std::unique_ptr<StreamAdapter> source)
{
    if (second_)
        second_ = std::make_unique<ChainedStreamAdapter>(std::move(second_), std::move(source));
    else
        second_ = std::move(source);
}

void ChainedStreamAdapter::prepend(std::unique_ptr<StreamAdapter> source)
{
    // Whatever is still unread, one source or two, moves behind the new one.
    if (second_)
        second_ = std::make_unique<ChainedStreamAdapter>(std::move(first_), std::move(second_));
    else
        second_ = std::move(first_);
    first_ = std::move(source);
}

} // namespace Tovra::Xml
