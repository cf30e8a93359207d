// Code-page (multi-byte) text: the translator and its format, the fallback
// of recognition (no signature, priority 0, ANSI code page).
#pragma once

#include "Utilities/Text/UCS2Translator.h"

#include <string>

namespace Tovra::Utilities {

class StringConverter;

class MultibyteToUCS2Translator : public UCS2Translator {
public:
    // The system's ANSI code page.
    MultibyteToUCS2Translator();
    // A code page the caller has checked with isValidCodePage.
    explicit MultibyteToUCS2Translator(std::int32_t codePage);
    ~MultibyteToUCS2Translator() override;

    unsigned int getSignatureLength() const override { return 0; }
    void getSignature(std::uint8_t* out) const override {}
    void reset() override;
    unsigned int getBytesWanted() const override { return 1; }
    void putFirstBytes(const std::uint8_t* bytes, std::size_t count) override;
    // Takes the first byte only; a lead byte waits for its trail byte. A
    // count of 0 converts what is pending (a lone lead byte included).
    void putBytes(const std::uint8_t* bytes, std::size_t count) override;
    bool getChar(char16_t& unit) override;
    // Characters the code page cannot hold get its default character.
    std::size_t putChar(char16_t unit, std::uint8_t* out, std::size_t capacity) override;
    std::size_t getBytes(std::uint8_t* out, std::size_t capacity) override;
    bool isEmpty() const override { return !output_; }

    std::uint32_t getCodePage() const;

private:
    void convertPending();

    // Pending input bytes (at most two); in the writing direction, the queued
    // output bytes.
    std::string bytes_;
    std::shared_ptr<StringConverter> converter_;
    std::u16string chars_;
    bool output_ = false;
};

class MultibyteToUCS2TranslatorFormat : public UCS2TranslatorFormat {
public:
    MultibyteToUCS2TranslatorFormat() : UCS2TranslatorFormat(0) {}
    ~MultibyteToUCS2TranslatorFormat() override;

    std::shared_ptr<UCS2Translator> makeTranslator() const override;
    unsigned int getSignatureLength() const override { return 0; }
    bool matchesSignature(const std::uint8_t* bytes) const override { return true; }
};

} // namespace Tovra::Utilities
