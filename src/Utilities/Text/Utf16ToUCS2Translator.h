// UTF-16 text in either byte order: translators and formats (signatures
// FE FF and FF FE, priority 1). Units pass through one by one; surrogates
// are not paired.
#pragma once

#include "Utilities/Text/UCS2Translator.h"

namespace Tovra::Utilities {

class Utf16ToUCS2TranslatorBase : public UCS2Translator {
public:
    ~Utf16ToUCS2TranslatorBase() override;

    unsigned int getSignatureLength() const override { return 2; }
    void getSignature(std::uint8_t* out) const override;
    void reset() override { occupied_ = false; }
    unsigned int getBytesWanted() const override { return 2; }
    void putFirstBytes(const std::uint8_t* bytes, std::size_t count) override;
    // Two bytes make a unit; one (an odd byte at the end) gives U+FFFD; any
    // other count, the end-of-source 0 included, changes nothing.
    void putBytes(const std::uint8_t* bytes, std::size_t count) override;
    bool getChar(char16_t& unit) override;
    std::size_t putChar(char16_t unit, std::uint8_t* out, std::size_t capacity) override;
    // Writes the queued unit (2 bytes; capacity must be at least 2).
    std::size_t getBytes(std::uint8_t* out, std::size_t capacity) override;
    bool isEmpty() const override { return !occupied_; }

protected:
    explicit Utf16ToUCS2TranslatorBase(bool bigEndian) noexcept : bigEndian_(bigEndian) {}

private:
    void store(char16_t unit, std::uint8_t* out) const noexcept;

    const bool bigEndian_;
    char16_t unit_ = 0;
    bool occupied_ = false;
};

class Utf16BeToUCS2Translator : public Utf16ToUCS2TranslatorBase {
public:
    Utf16BeToUCS2Translator() noexcept : Utf16ToUCS2TranslatorBase(true) {}
    ~Utf16BeToUCS2Translator() override;
};

class Utf16LeToUCS2Translator : public Utf16ToUCS2TranslatorBase {
public:
    Utf16LeToUCS2Translator() noexcept : Utf16ToUCS2TranslatorBase(false) {}
    ~Utf16LeToUCS2Translator() override;
};

class Utf16BeToUCS2TranslatorFormat : public UCS2TranslatorFormat {
public:
    Utf16BeToUCS2TranslatorFormat() : UCS2TranslatorFormat(1) {}
    ~Utf16BeToUCS2TranslatorFormat() override;

    std::shared_ptr<UCS2Translator> makeTranslator() const override;
    unsigned int getSignatureLength() const override { return 2; }
    bool matchesSignature(const std::uint8_t* bytes) const override;
};

class Utf16LeToUCS2TranslatorFormat : public UCS2TranslatorFormat {
public:
    Utf16LeToUCS2TranslatorFormat() : UCS2TranslatorFormat(1) {}
    ~Utf16LeToUCS2TranslatorFormat() override;

    std::shared_ptr<UCS2Translator> makeTranslator() const override;
    unsigned int getSignatureLength() const override { return 2; }
    bool matchesSignature(const std::uint8_t* bytes) const override;
};

} // namespace Tovra::Utilities
