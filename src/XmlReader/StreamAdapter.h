// Byte sources for the Unicode translators: an input stream, a memory range,
// a buffer of the first bytes (for encoding detection) and a chain of two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>

namespace Tovra::Xml {

class StreamAdapter {
public:
    StreamAdapter() = default;
    StreamAdapter(const StreamAdapter&) = delete;
    StreamAdapter& operator=(const StreamAdapter&) = delete;
    virtual ~StreamAdapter();

    virtual bool atEnd() = 0;
    // A read went past the end, or the source failed.
    virtual bool failed() = 0;
    virtual std::uint8_t current() = 0;
    virtual void advance() = 0;

    // Advances up to count bytes, stopping at the end.
    void skip(std::size_t count);
};

// Reads the stream (not owned) one byte at a time; the first byte is taken
// at construction.
template <typename Stream>
class FileStreamAdapter : public StreamAdapter {
public:
    explicit FileStreamAdapter(Stream& stream) : stream_(stream) { take(); }

    bool atEnd() override { return stream_.eof(); }
    bool failed() override { return stream_.fail() || stream_.bad(); }
    std::uint8_t current() override { return static_cast<std::uint8_t>(current_); }
    void advance() override { take(); }

private:
    void take()
    {
        const auto byte = stream_.get();
        if (!stream_.eof())
            current_ = static_cast<std::uint32_t>(byte);
    }

    Stream& stream_;
    std::uint32_t current_ = 0;
};

// The bytes [begin, end), not owned.
class MemoryStreamAdapter : public StreamAdapter {
public:
    MemoryStreamAdapter(const std::uint8_t* begin, const std::uint8_t* end) : position_(begin), end_(end) {}

    bool atEnd() override { return position_ == end_; }
    bool failed() override { return position_ == nullptr; }
    std::uint8_t current() override;
    void advance() override;

private:
    const std::uint8_t* position_;
    const std::uint8_t* end_;
};

// The first 80 bytes of another adapter (not owned), which afterwards stands
// at the first byte not buffered.
class SignatureStreamAdapter : public StreamAdapter {
public:
    static constexpr std::size_t kSize = 80;

    explicit SignatureStreamAdapter(StreamAdapter& source);

    bool atEnd() override { return position_ >= length_; }
    bool failed() override { return position_ > length_; }
    std::uint8_t current() override;
    void advance() override { ++position_; }

    bool startsWith(std::size_t count, const std::uint8_t* bytes) const;
    // The first offset >= from where the bytes lie wholly in the buffer, else
    // the buffered length.
    std::size_t findBytes(std::size_t count, const std::uint8_t* bytes, std::size_t from) const;
    std::uint8_t byteAt(std::size_t offset) const;
    std::size_t length() const { return static_cast<std::size_t>(length_); }

private:
    std::uint64_t position_ = 0;
    std::uint64_t length_ = 0;
    std::uint8_t buffer_[kSize] = {};
};

// Reads the first source, then the second (both owned).
class ChainedStreamAdapter : public StreamAdapter {
public:
    ChainedStreamAdapter(std::unique_ptr<StreamAdapter> first, std::unique_ptr<StreamAdapter> second);
    ~ChainedStreamAdapter() override;

    bool atEnd() override;
    bool failed() override { return first_->failed(); }
    std::uint8_t current() override;
    void advance() override { first_->advance(); }

    void append(std::unique_ptr<StreamAdapter> source);
    void prepend(std::unique_ptr<StreamAdapter> source);

private:
    std::unique_ptr<StreamAdapter> first_;
    std::unique_ptr<StreamAdapter> second_;
};

} // namespace Tovra::Xml
