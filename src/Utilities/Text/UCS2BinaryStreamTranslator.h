// Reads and writes UCS-2 characters on a byte stream through one translator.
// Positions and lengths are byte offsets counted from just after the
// signature, so callers never see the signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Tovra::Utilities {

class BinaryStream;
class UCS2Translator;

class UCS2BinaryStreamTranslator {
public:
    // Recognises the encoding by the signature at the stream's position and
    // skips it; text without a known signature is read in the ANSI code page.
    explicit UCS2BinaryStreamTranslator(const std::shared_ptr<BinaryStream>& stream);
    // Uses the given translator; with writeSignature its signature (if any)
    // is written first, at the stream's position.
    UCS2BinaryStreamTranslator(const std::shared_ptr<BinaryStream>& stream,
                               const std::shared_ptr<UCS2Translator>& translator,
                               bool writeSignature = false);
    UCS2BinaryStreamTranslator(const UCS2BinaryStreamTranslator&) = delete;
    UCS2BinaryStreamTranslator& operator=(const UCS2BinaryStreamTranslator&) = delete;
    ~UCS2BinaryStreamTranslator();

    // False at the end of the stream. A character cut off by the end is
    // flushed as what the translator makes of it (U+FFFD for broken UTF-8 or
    // UTF-16); the next call returns false.
    bool readChar(char16_t& unit);
    // False when the stream took fewer bytes than the unit needs; bytes
    // already written stay written.
    bool writeChar(char16_t unit);

    std::uint64_t getPosition() const;
    std::uint64_t getLength() const;
    // Offset from the start of the text, on a character boundary; discards
    // whatever the translator had pending.
    void setPosition(std::uint64_t offset);

    const std::shared_ptr<BinaryStream>& getStream() const noexcept { return stream_; }
    // The translator in use (after recognition: the one the signature chose).
    const std::shared_ptr<UCS2Translator>& getTranslator() const noexcept { return translator_; }
    // The stream position just after the signature.
    std::uint64_t getStart() const noexcept { return start_; }

private:
    std::size_t readStream(std::size_t count);
    bool writeStream(std::size_t count);

    std::shared_ptr<BinaryStream> stream_;
    std::shared_ptr<UCS2Translator> translator_;
    std::uint64_t start_ = 0;
    std::uint8_t buffer_[8] = {};
};

} // namespace Tovra::Utilities
