// The file-access layer's stream, as far as the text file model needs it,
// and a binary stream over it.
#pragma once

#include "Utilities/Properties/BinaryStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Tovra::Filesystem {

class LfoStream {
public:
    virtual ~LfoStream() = default;
    // Bytes delivered or accepted, at most count.
    virtual std::size_t read(void* buffer, std::size_t count) = 0;
    virtual std::size_t write(const void* buffer, std::size_t count) = 0;
    virtual std::uint64_t getPos() = 0;
    // Bytes from the start.
    virtual void setPos(std::uint64_t position) = 0;
    virtual std::uint64_t getLength() = 0;
    // Cuts the stream at its current position.
    virtual void setLength() = 0;
    virtual void flush() {}
};

// Reads, writes, positions and lengths go straight to the LfoStream; it
// keeps no position of its own.
class BinaryStreamLfoStream : public Utilities::BinaryStream {
public:
    explicit BinaryStreamLfoStream(std::shared_ptr<LfoStream> stream) : stream_(std::move(stream)) {}

    std::size_t read(void* buffer, std::size_t count) override { return stream_->read(buffer, count); }
    std::size_t write(const void* buffer, std::size_t count) override { return stream_->write(buffer, count); }
    void setPosition(std::int64_t offset) override { stream_->setPos(offset < 0 ? 0 : static_cast<std::uint64_t>(offset)); }
    void seekFromCurrent(std::int64_t delta) override { setPosition(getPosition() + delta); }
    void seekFromEnd(std::int64_t delta) override { setPosition(getLength() + delta); }
    std::int64_t getPosition() override { return static_cast<std::int64_t>(stream_->getPos()); }
    std::int64_t getLength() override { return static_cast<std::int64_t>(stream_->getLength()); }
    void flush() override { stream_->flush(); }

    const std::shared_ptr<LfoStream>& getLfoStream() const noexcept { return stream_; }

private:
    std::shared_ptr<LfoStream> stream_;
};

} // namespace Tovra::Filesystem
