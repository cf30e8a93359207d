// Translators between the bytes of one text encoding and UCS-2 code units,
// and the self-registering formats that recognise an encoding by its
// signature (byte-order mark) and make its translator.
#pragma once

#include "Core/StaticRegistry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Utilities {

// A stateful converter used in one direction at a time.
//
// Reading: feed as many bytes as getBytesWanted asks for, the first chunk of
// a character with putFirstBytes and later chunks with putBytes, and call
// getChar after each feed; at the end of the source call putBytes with a
// count of 0 (flush) and getChar once more.
// Writing: putChar per unit with an 8-byte buffer, then getBytes until
// isEmpty is true.
class UCS2Translator {
public:
    UCS2Translator() = default;
    UCS2Translator(const UCS2Translator&) = delete;
    UCS2Translator& operator=(const UCS2Translator&) = delete;
    virtual ~UCS2Translator();

    // Bytes of the signature this translator writes (as its format's).
    virtual unsigned int getSignatureLength() const = 0;
    virtual void getSignature(std::uint8_t* out) const = 0;
    // Discards pending input, queued characters and queued output bytes.
    virtual void reset() = 0;
    virtual unsigned int getBytesWanted() const = 0;
    virtual void putFirstBytes(const std::uint8_t* bytes, std::size_t count) = 0;
    // A count of 0 means the source has ended: whatever is pending is converted.
    virtual void putBytes(const std::uint8_t* bytes, std::size_t count) = 0;
    // The next decoded unit; false (unit untouched) when none is queued.
    virtual bool getChar(char16_t& unit) = 0;
    // Encodes the unit, then does what getBytes does on the buffer.
    virtual std::size_t putChar(char16_t unit, std::uint8_t* out, std::size_t capacity) = 0;
    // Moves up to capacity encoded bytes out; returns how many.
    virtual std::size_t getBytes(std::uint8_t* out, std::size_t capacity) = 0;
    // Nothing queued in either direction.
    virtual bool isEmpty() const = 0;
};

// Moves up to capacity bytes from the front of an encoder's output queue; returns how many.
std::size_t takeQueuedBytes(std::string& queue, std::uint8_t* out, std::size_t capacity);
// Takes the front unit of a decoder's output queue; false when it is empty.
bool takeQueuedChar(std::u16string& queue, char16_t& unit);

// The factory of one encoding. Constructing a format adds it to the
// process-wide format registry; destroying it removes it.
class UCS2TranslatorFormat {
public:
    explicit UCS2TranslatorFormat(std::int32_t priority);
    UCS2TranslatorFormat(const UCS2TranslatorFormat&) = delete;
    UCS2TranslatorFormat& operator=(const UCS2TranslatorFormat&) = delete;
    virtual ~UCS2TranslatorFormat();

    virtual std::shared_ptr<UCS2Translator> makeTranslator() const = 0;
    virtual unsigned int getSignatureLength() const = 0;
    // bytes holds at least getSignatureLength bytes.
    virtual bool matchesSignature(const std::uint8_t* bytes) const = 0;

    std::int32_t getPriority() const noexcept { return priority_; }

    // The registered formats, highest priority first (index 0).
    static std::size_t getFormatCount();
    static const UCS2TranslatorFormat* getFormat(std::size_t index);

private:
    const std::int32_t priority_;
};

struct GreaterUCS2TranslatorFormatPriority {
    bool operator()(const UCS2TranslatorFormat* a, const UCS2TranslatorFormat* b) const noexcept
    {
        return a->getPriority() > b->getPriority();
    }
};

using UCS2TranslatorFormatRegistry =
    Core::PrioritisedStaticRegistry<UCS2TranslatorFormat*, GreaterUCS2TranslatorFormatPriority>;

// The process-wide registry; null while no format is registered.
UCS2TranslatorFormatRegistry* getUCS2TranslatorFormatRegistry() noexcept;

} // namespace Tovra::Utilities
