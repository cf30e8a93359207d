// Decoders from bytes to UCS-2 units (UTF-8, UTF-16, UTF-32, a code page) and
// the factories that choose one, by name or from the first bytes.
#pragma once

#include "XmlReader/StreamAdapter.h"

#include <cstdint>
#include <memory>

namespace Tovra::Xml {

class UnicodeTranslator {
public:
    UnicodeTranslator() = default;
    UnicodeTranslator(const UnicodeTranslator&) = delete;
    UnicodeTranslator& operator=(const UnicodeTranslator&) = delete;
    virtual ~UnicodeTranslator();

    virtual bool atEnd() = 0;
    virtual bool failed();
    // Decodes on first request; raises XmlError "Read from stream failed".
    virtual char16_t current() = 0;
    virtual void advance() = 0;

protected:
    explicit UnicodeTranslator(std::unique_ptr<StreamAdapter> adapter) : adapter_(std::move(adapter)) {}
    // The adapter's current byte, then past it; raises when the source failed.
    std::uint8_t readByte();

    std::unique_ptr<StreamAdapter> adapter_;
};

enum class TextEncoding : std::uint8_t { Utf8 = 0, Utf16 = 1, Utf32 = 2, CodePage = 3 };
enum class ByteOrder : std::uint8_t { Machine = 0, Little = 1, Big = 2 };

// The shared empty translator: at its end; reading it raises.
UnicodeTranslator* nullUnicodeTranslator();

// Detects the encoding from a byte-order mark, "<?xml" in a Unicode form or
// an encoding declaration in the first 80 bytes; else the OEM code page.
std::unique_ptr<UnicodeTranslator> makeUnicodeTranslator(std::unique_ptr<StreamAdapter> adapter);
std::unique_ptr<UnicodeTranslator> makeUnicodeTranslator(const std::uint8_t* begin, const std::uint8_t* end);

std::unique_ptr<UnicodeTranslator> makeMultibyteTranslator(std::unique_ptr<StreamAdapter> adapter,
                                                           std::uint32_t codePage);
std::unique_ptr<UnicodeTranslator> makeMultibyteTranslator(const std::uint8_t* begin, const std::uint8_t* end,
                                                           std::uint32_t codePage);

std::unique_ptr<UnicodeTranslator> makeTranslatorForEncoding(std::unique_ptr<StreamAdapter> adapter,
                                                             TextEncoding encoding, ByteOrder order);
std::unique_ptr<UnicodeTranslator> makeTranslatorForEncoding(const std::uint8_t* begin, const std::uint8_t* end,
                                                             TextEncoding encoding, ByteOrder order);

} // namespace Tovra::Xml
