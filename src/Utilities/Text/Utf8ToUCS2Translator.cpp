/*
 * Converts between UTF-8 bytes and 16-bit units. Input collects in bytes_ until missing_ shows
 * that no sequence is open; convertPending then decodes it into chars_, from which getChar takes
 * one unit at a time. Writing reuses bytes_ for encoded output, so a putChar in the middle of
 * reading loses the input held there.
 */
#include "Utilities/Text/Utf8ToUCS2Translator.h"

#include "Core/Ucs2.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Utilities {

namespace {

// Leading 1-bits of a byte.
unsigned int leadingOnes(std::uint8_t byte) noexcept
{
    unsigned int n = 0;
    while (n < 8 && (byte & (0x80u >> n)) != 0)
        ++n;
    return n;
}

} // namespace

Utf8ToUCS2Translator::~Utf8ToUCS2Translator() = default;

void Utf8ToUCS2Translator::getSignature(std::uint8_t* out) const
{
    out[0] = 0xEF;
    out[1] = 0xBB;
    out[2] = 0xBF;
}

void Utf8ToUCS2Translator::reset()
{
    bytes_.clear();
    chars_.clear();
    missing_ = 0;
    output_ = false;
}

unsigned int Utf8ToUCS2Translator::getBytesWanted() const
{
    // Asking for just the missing bytes keeps the read of a well-formed character from running
    // into the next one.
    return missing_ != 0 ? missing_ : 1;
}

void Utf8ToUCS2Translator::putFirstBytes(const std::uint8_t* bytes, std::size_t count)
{
    putBytes(bytes, count);
}

void Utf8ToUCS2Translator::putBytes(const std::uint8_t* bytes, std::size_t count)
{
    if (count == 0) {
        // Stops waiting for bytes that can't come, so a cut-off sequence is decoded as it stands.
        missing_ = 0;
        if (!bytes_.empty())
            convertPending();
        return;
    }
    bytes_.append(reinterpret_cast<const char*>(bytes), count);
    bool strayLast = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        const unsigned int ones = leadingOnes(byte);
        strayLast = false;
        // E2 82 AC takes missing_ to 2, 1 and 0, and the three bytes are decoded together. In E2
        // 41 the ASCII byte ends the broken sequence, so both are decoded at once.
        if (ones == 0) {
            missing_ = 0;
        } else if (ones == 1) {
            if (missing_ != 0)
                --missing_;
            else
                strayLast = true;
        } else {
            missing_ = ones - 1;
        }
    }
    // Wait for the rest of a sequence, or for what follows a stray byte.
    if (missing_ != 0 || strayLast)
        return;
    convertPending();
}

void Utf8ToUCS2Translator::convertPending()
{
    chars_ += ExtLib::utf8StringToUcs2(bytes_);
    bytes_.clear();
    // Tracks units ready to be taken; bytes held back for an open sequence don't make isEmpty
    // false.
    output_ = !chars_.empty();
}

bool Utf8ToUCS2Translator::getChar(char16_t& unit)
{
    if (!takeQueuedChar(chars_, unit))
        return false;
    if (chars_.empty())
        output_ = false;
    return true;
}

std::size_t Utf8ToUCS2Translator::putChar(char16_t unit, std::uint8_t* out, std::size_t capacity)
{
    // Replaces the queue, so earlier output must have been drained. 0x20AC queues E2 82 AC.
    bytes_ = ExtLib::ucs2ToUtf8(std::u16string(1, unit));
    output_ = true;
    return getBytes(out, capacity);
}

std::size_t Utf8ToUCS2Translator::getBytes(std::uint8_t* out, std::size_t capacity)
{
    const std::size_t n = takeQueuedBytes(bytes_, out, capacity);
    if (bytes_.empty())
        output_ = false;
    return n;
}

Utf8ToUCS2TranslatorFormat::~Utf8ToUCS2TranslatorFormat() = default;

std::shared_ptr<UCS2Translator> Utf8ToUCS2TranslatorFormat::makeTranslator() const
{
    return std::make_shared<Utf8ToUCS2Translator>();
}

bool Utf8ToUCS2TranslatorFormat::matchesSignature(const std::uint8_t* bytes) const
{
    return bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
}

} // namespace Tovra::Utilities
