// UTF-8 text: the translator and its format (signature EF BB BF, priority 2).
#pragma once

#include "Utilities/Text/UCS2Translator.h"

#include <string>

namespace Tovra::Utilities {

// Decodes one- to three-byte sequences; anything else (four-byte sequences
// included) gives U+FFFD per byte. Bytes are held back while a sequence is
// incomplete or the last byte fed was a stray continuation byte.
class Utf8ToUCS2Translator : public UCS2Translator {
public:
    Utf8ToUCS2Translator() = default;
    ~Utf8ToUCS2Translator() override;

    unsigned int getSignatureLength() const override { return 3; }
    void getSignature(std::uint8_t* out) const override;
    void reset() override;
    // The continuation bytes still missing, else 1.
    unsigned int getBytesWanted() const override;
    void putFirstBytes(const std::uint8_t* bytes, std::size_t count) override;
    void putBytes(const std::uint8_t* bytes, std::size_t count) override;
    bool getChar(char16_t& unit) override;
    std::size_t putChar(char16_t unit, std::uint8_t* out, std::size_t capacity) override;
    std::size_t getBytes(std::uint8_t* out, std::size_t capacity) override;
    bool isEmpty() const override { return !output_; }

private:
    void convertPending();

    // Pending input bytes; in the writing direction, the queued output bytes.
    std::string bytes_;
    std::u16string chars_;
    unsigned int missing_ = 0;
    bool output_ = false;
};

class Utf8ToUCS2TranslatorFormat : public UCS2TranslatorFormat {
public:
    static constexpr unsigned int kSignatureLength = 3;

    Utf8ToUCS2TranslatorFormat() : UCS2TranslatorFormat(2) {}
    ~Utf8ToUCS2TranslatorFormat() override;

    std::shared_ptr<UCS2Translator> makeTranslator() const override;
    unsigned int getSignatureLength() const override { return kSignatureLength; }
    bool matchesSignature(const std::uint8_t* bytes) const override;

    // The program's registered instance.
    static const Utf8ToUCS2TranslatorFormat& instance();
};

} // namespace Tovra::Utilities
