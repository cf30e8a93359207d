/*
 * Converts between UTF-16 bytes and 16-bit units, with bigEndian_ choosing the byte order. Both
 * directions share one slot, unit_ with its flag occupied_: putBytes or putChar fills it, and
 * getChar or getBytes empties it. A second fill overwrites a unit not yet taken, so the slot must
 * be drained in between. The two format classes recognise a byte order by its signature and make
 * the matching translator.
 */
#include "Utilities/Text/Utf16ToUCS2Translator.h"

namespace Tovra::Utilities {

Utf16ToUCS2TranslatorBase::~Utf16ToUCS2TranslatorBase() = default;
Utf16BeToUCS2Translator::~Utf16BeToUCS2Translator() = default;
Utf16LeToUCS2Translator::~Utf16LeToUCS2Translator() = default;

void Utf16ToUCS2TranslatorBase::store(char16_t unit, std::uint8_t* out) const noexcept
{
    const std::uint8_t high = static_cast<std::uint8_t>(unit >> 8);
    const std::uint8_t low = static_cast<std::uint8_t>(unit & 0xFF);
    out[0] = bigEndian_ ? high : low;
    out[1] = bigEndian_ ? low : high;
}

void Utf16ToUCS2TranslatorBase::getSignature(std::uint8_t* out) const
{
    // U+FEFF stored in the translator's own order gives FE FF for big-endian and FF FE for
    // little-endian.
    store(0xFEFF, out);
}

void Utf16ToUCS2TranslatorBase::putFirstBytes(const std::uint8_t* bytes, std::size_t count)
{
    putBytes(bytes, count);
}

void Utf16ToUCS2TranslatorBase::putBytes(const std::uint8_t* bytes, std::size_t count)
{
    if (count == 2) {
        // The bytes 20 AC become 0x20AC in big-endian order; little-endian input holds AC 20 for
        // the same unit.
        unit_ = bigEndian_ ? static_cast<char16_t>(bytes[0] << 8 | bytes[1])
                           : static_cast<char16_t>(bytes[1] << 8 | bytes[0]);
        occupied_ = true;
    } else if (count == 1) {
        unit_ = 0xFFFD;
        occupied_ = true;
    }
}

bool Utf16ToUCS2TranslatorBase::getChar(char16_t& unit)
{
    if (!occupied_)
        return false;
    unit = unit_;
    occupied_ = false;
    return true;
}

std::size_t Utf16ToUCS2TranslatorBase::putChar(char16_t unit, std::uint8_t* out, std::size_t capacity)
{
    unit_ = unit;
    occupied_ = true;
    return getBytes(out, capacity);
}

std::size_t Utf16ToUCS2TranslatorBase::getBytes(std::uint8_t* out, std::size_t capacity)
{
    // With less than 2 bytes of room the unit stays queued, so half a unit is never written.
    if (!occupied_ || capacity < 2)
        return 0;
    store(unit_, out);
    occupied_ = false;
    return 2;
}

Utf16BeToUCS2TranslatorFormat::~Utf16BeToUCS2TranslatorFormat() = default;

std::shared_ptr<UCS2Translator> Utf16BeToUCS2TranslatorFormat::makeTranslator() const
{
    return std::make_shared<Utf16BeToUCS2Translator>();
}

bool Utf16BeToUCS2TranslatorFormat::matchesSignature(const std::uint8_t* bytes) const
{
    return bytes[0] == 0xFE && bytes[1] == 0xFF;
}

Utf16LeToUCS2TranslatorFormat::~Utf16LeToUCS2TranslatorFormat() = default;

std::shared_ptr<UCS2Translator> Utf16LeToUCS2TranslatorFormat::makeTranslator() const
{
    return std::make_shared<Utf16LeToUCS2Translator>();
}

bool Utf16LeToUCS2TranslatorFormat::matchesSignature(const std::uint8_t* bytes) const
{
    return bytes[0] == 0xFF && bytes[1] == 0xFE;
}

} // namespace Tovra::Utilities
