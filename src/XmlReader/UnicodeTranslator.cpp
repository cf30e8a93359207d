/*
 * Turns bytes from a stream adapter into UTF-16 units. The factories pick a decoder from a leading
 * signature, from the encoding named in an XML declaration, or from what the caller states. The
 * UTF decoders work one unit at a time and hold the unit last looked at, while the code page
 * decoder converts a line at a time and serves units from it. Both take bytes through readByte,
 * which raises an error when the source fails, so input cut off inside a character doesn't pass
 * silently.
 */
#include "XmlReader/UnicodeTranslator.h"

#include "Utilities/Services/SystemCodePages.h"
#include "Utilities/Text/StringConverter.h"
#include "Utilities/Units/CharsetNames.h"
#include "XmlReader/XmlError.h"

#include <string>

namespace Tovra::Xml {

namespace {

[[noreturn]] void readFailed()
{
    Reader::raiseXmlError(TOVRA_HERE, "Read from stream failed", 0);
}

// Stands for having no input: it is at the end and failed from the start, and only reading a unit
// raises.
class NullUnicodeTranslator : public UnicodeTranslator {
public:
    bool atEnd() override { return true; }
    bool failed() override { return true; }
    char16_t current() override { readFailed(); }
    void advance() override {}
};

class UtfUnicodeTranslator : public UnicodeTranslator {
public:
    explicit UtfUnicodeTranslator(std::unique_ptr<StreamAdapter> adapter) : UnicodeTranslator(std::move(adapter)) {}

    // A held unit's bytes have already left the adapter, so the adapter may be at its end while
    // that unit is still to be taken.
    bool atEnd() override { return !held_ && adapter_->atEnd(); }
    char16_t current() override
    {
        // Decoding consumes bytes, so the unit is kept and repeated calls return the same one
        // until advance().
        if (!held_) {
            unit_ = decode();
            held_ = true;
        }
        return unit_;
    }
    void advance() override
    {
        // With no unit held, one is decoded and dropped, so that advance() moves by a whole unit
        // rather than a byte.
        if (!held_)
            decode();
        held_ = false;
    }

protected:
    virtual char16_t decode() = 0;

private:
    bool held_ = false;
    char16_t unit_ = 0;
};

class Utf8UnicodeTranslator : public UtfUnicodeTranslator {
public:
    using UtfUnicodeTranslator::UtfUnicodeTranslator;

protected:
    char16_t decode() override
    {
        const std::uint8_t lead = readByte();
        int more = 0;
        std::uint32_t value = 0;
        // The top four bits of the lead byte give the sequence length: 12 and 13 mean one more
        // byte, 14 two, 15 three. Values 8 to 11 are continuation bytes with no lead; each yields
        // U+FFFD and uses up just itself.
        switch (lead >> 4) {
        case 12:
        case 13:
            more = 1;
            value = lead & 0x1Fu;
            break;
        case 14:
            more = 2;
            value = lead & 0x0Fu;
            break;
        case 15:
            more = 3;
            value = lead & 0x07u;
            break;
        case 8:
        case 9:
        case 10:
        case 11:
            return u'\uFFFD';
        default:
            return static_cast<char16_t>(lead & 0x7Fu);
        }
        // Each further byte adds its low six bits. For E2 82 AC the value goes from 2 to 0x82 to
        // 0x20AC.
        for (int i = 0; i < more; ++i)
            value = (value << 6) | (readByte() & 0x3Fu);
        return static_cast<char16_t>(value & 0xFFFFu);
    }
};

template <bool BigEndian>
class Utf16UnicodeTranslator : public UtfUnicodeTranslator {
public:
    using UtfUnicodeTranslator::UtfUnicodeTranslator;

protected:
    char16_t decode() override
    {
        // Two statements fix the order of the reads, which operands of a single expression would
        // not. Bytes 3C 00 give 0x003C in the little-endian form.
        const std::uint32_t first = readByte();
        const std::uint32_t second = readByte();
        return static_cast<char16_t>(BigEndian ? (first << 8) | second : (second << 8) | first);
    }
};

template <bool BigEndian>
class Utf32UnicodeTranslator : public UtfUnicodeTranslator {
public:
    using UtfUnicodeTranslator::UtfUnicodeTranslator;

protected:
    char16_t decode() override
    {
        std::uint32_t bytes[4];
        // All four bytes are taken for each unit, which keeps the reader aligned on the next
        // group.
        for (auto& byte : bytes)
            byte = readByte();
        return static_cast<char16_t>(BigEndian ? (bytes[2] << 8) | bytes[3] : (bytes[1] << 8) | bytes[0]);
    }
};

class MultibyteUnicodeTranslator : public UnicodeTranslator {
public:
    MultibyteUnicodeTranslator(std::unique_ptr<StreamAdapter> adapter, std::uint32_t codePage)
        : UnicodeTranslator(std::move(adapter)),
          converter_(Utilities::makeStringConverter(static_cast<std::int32_t>(codePage)))
    {
    }

    // advance() clears line_ as soon as its last unit is taken, so a non-empty line_ means that
    // index_ points at an unread unit.
    bool atEnd() override { return line_.empty() && adapter_->atEnd(); }
    char16_t current() override
    {
        fill();
        return line_[index_];
    }
    void advance() override
    {
        fill();
        if (++index_ >= line_.size()) {
            line_.clear();
            index_ = 0;
        }
    }

private:
    // Converts lines until one gives units; a converter that gives nothing
    // for what is left of the input is a read failure, not an empty unit.
    void fill()
    {
        while (line_.empty()) {
            if (adapter_->atEnd())
                readFailed();
            std::string bytes;
            for (;;) {
                const std::uint8_t byte = readByte();
                bytes.push_back(static_cast<char>(byte));
                // The end is tested before the CR case, so the look at the next byte below happens
                // only when there is one.
                if (byte == 0x0A || adapter_->atEnd())
                    break;
                if (byte == 0x0D) {
                    // An LF right after CR joins the same line; any other byte stays in the
                    // adapter for the next one.
                    if (adapter_->current() == 0x0A && !adapter_->failed())
                        bytes.push_back(static_cast<char>(readByte()));
                    break;
                }
            }
            line_ = converter_->toUcs2(bytes, u'\uFFFD');
            index_ = 0;
        }
    }

    std::u16string line_;
    std::size_t index_ = 0;
    std::shared_ptr<Utilities::StringConverter> converter_;
};

// 1200, 1201 and 65001 go to the built-in decoders; other code pages need a converter.
std::unique_ptr<UnicodeTranslator> makeForCodePage(std::unique_ptr<StreamAdapter> adapter, std::uint32_t codePage)
{
    switch (codePage) {
    case 1200:
        return std::make_unique<Utf16UnicodeTranslator<false>>(std::move(adapter));
    case 1201:
        return std::make_unique<Utf16UnicodeTranslator<true>>(std::move(adapter));
    case 65001:
        return std::make_unique<Utf8UnicodeTranslator>(std::move(adapter));
    default:
        return std::make_unique<MultibyteUnicodeTranslator>(std::move(adapter), codePage);
    }
}

struct Signature {
    std::size_t count;
    std::uint8_t bytes[20];
    // How many matched bytes to drop. Rows with 0 match content that the decoder must still
    // deliver.
    std::size_t skipped;
    TextEncoding encoding;
    ByteOrder order;
};

// The first matching row wins, so order matters: FF FE 00 00 has to come before FF FE, which is a
// prefix of it and would otherwise claim UTF-32 input as UTF-16.
const Signature kSignatures[] = {
    {4, {0x00, 0x00, 0xFE, 0xFF}, 4, TextEncoding::Utf32, ByteOrder::Big},
    {20,
     {0, 0, 0, 0x3C, 0, 0, 0, 0x3F, 0, 0, 0, 0x78, 0, 0, 0, 0x6D, 0, 0, 0, 0x6C},
     0,
     TextEncoding::Utf32,
     ByteOrder::Big},
    {4, {0xFF, 0xFE, 0x00, 0x00}, 4, TextEncoding::Utf32, ByteOrder::Little},
    {20,
     {0x3C, 0, 0, 0, 0x3F, 0, 0, 0, 0x78, 0, 0, 0, 0x6D, 0, 0, 0, 0x6C, 0, 0, 0},
     0,
     TextEncoding::Utf32,
     ByteOrder::Little},
    {2, {0xFE, 0xFF}, 2, TextEncoding::Utf16, ByteOrder::Big},
    {10, {0, 0x3C, 0, 0x3F, 0, 0x78, 0, 0x6D, 0, 0x6C}, 0, TextEncoding::Utf16, ByteOrder::Big},
    {2, {0xFF, 0xFE}, 2, TextEncoding::Utf16, ByteOrder::Little},
    {10, {0x3C, 0, 0x3F, 0, 0x78, 0, 0x6D, 0, 0x6C, 0}, 0, TextEncoding::Utf16, ByteOrder::Little},
    {3, {0xEF, 0xBB, 0xBF}, 3, TextEncoding::Utf8, ByteOrder::Machine},
};

} // namespace

UnicodeTranslator::~UnicodeTranslator() = default;

bool UnicodeTranslator::failed()
{
    // Having no adapter counts as failed, so this can be asked of a translator made without one.
    return !adapter_ || adapter_->failed();
}

std::uint8_t UnicodeTranslator::readByte()
{
    // The adapter may learn of a failure only while reading, so failed() is asked after current(),
    // and the byte is used only if that read succeeded.
    const std::uint8_t byte = adapter_->current();
    if (adapter_->failed())
        readFailed();
    adapter_->advance();
    return byte;
}

UnicodeTranslator* nullUnicodeTranslator()
{
    // One static object shared by all callers, who must not delete it.
    static NullUnicodeTranslator instance;
    return &instance;
}

std::unique_ptr<UnicodeTranslator> makeUnicodeTranslator(std::unique_ptr<StreamAdapter> adapter)
{
    // The buffer fills from the adapter before the adapter is moved into the chain. The chain then
    // replays the buffer and goes on with the rest, so detection loses no bytes. The reference
    // stays valid because the chain owns the buffer.
    auto signatureOwner = std::make_unique<SignatureStreamAdapter>(*adapter);
    SignatureStreamAdapter& signature = *signatureOwner;
    auto chain = std::make_unique<ChainedStreamAdapter>(std::move(signatureOwner), std::move(adapter));

    for (const Signature& row : kSignatures) {
        if (signature.startsWith(row.count, row.bytes)) {
            // Skipping moves the buffer's read position, so the chain starts behind the signature.
            // The matching functions work from the buffer's start and don't move it.
            signature.skip(row.skipped);
            return makeTranslatorForEncoding(std::move(chain), row.encoding, row.order);
        }
    }

    static const std::uint8_t kXml[] = {'<', '?', 'x', 'm', 'l'};
    if (signature.startsWith(sizeof kXml, kXml)) {
        static const std::uint8_t kEncoding[] = {'e', 'n', 'c', 'o', 'd', 'i', 'n', 'g'};
        // For <?xml version="1.0" encoding="X"?> this finds offset 20; adding 8 gives 28, the
        // quote is met at 29 and the name starts at 30. Only the buffered 80 bytes are searched.
        std::size_t offset = signature.findBytes(sizeof kEncoding, kEncoding, 6);
        const std::size_t length = signature.length();
        if (offset < length) {
            offset += sizeof kEncoding;
            while (offset < length && signature.byteAt(offset) != '\'' && signature.byteAt(offset) != '"')
                ++offset;
            if (offset < length) {
                const std::uint8_t quote = signature.byteAt(offset++);
                std::string name;
                // The name ends at the same kind of quote that opened it, or at the end of the
                // buffer.
                while (offset < length && signature.byteAt(offset) != quote)
                    name.push_back(static_cast<char>(signature.byteAt(offset++)));
                std::uint32_t codePage = 0;
                if (Utilities::codePageFromCharsetName(name.c_str(), codePage))
                    return makeForCodePage(std::move(chain), codePage);
            }
        }
        // A declaration without an encoding, or with a name that isn't recognised, is read as
        // UTF-8.
        return std::make_unique<Utf8UnicodeTranslator>(std::move(chain));
    }

    // With neither signature nor declaration, the system's OEM code page decides.
    return std::make_unique<MultibyteUnicodeTranslator>(std::move(chain), Utilities::systemOemCodePage());
}

std::unique_ptr<UnicodeTranslator> makeUnicodeTranslator(const std::uint8_t* begin, const std::uint8_t* end)
{
    return makeUnicodeTranslator(std::make_unique<MemoryStreamAdapter>(begin, end));
}

std::unique_ptr<UnicodeTranslator> makeMultibyteTranslator(std::unique_ptr<StreamAdapter> adapter,
                                                           std::uint32_t codePage)
{
    // No signature is looked for, so leading marks reach the converter like other bytes.
    return std::make_unique<MultibyteUnicodeTranslator>(std::move(adapter), codePage);
}

std::unique_ptr<UnicodeTranslator> makeMultibyteTranslator(const std::uint8_t* begin, const std::uint8_t* end,
                                                           std::uint32_t codePage)
{
    return makeMultibyteTranslator(std::make_unique<MemoryStreamAdapter>(begin, end), codePage);
}

std::unique_ptr<UnicodeTranslator> makeTranslatorForEncoding(std::unique_ptr<StreamAdapter> adapter,
                                                             TextEncoding encoding, ByteOrder order)
{
    // Order matters only for UTF-16 and UTF-32, and anything but Big selects the low-byte-first
    // decoders.
    const bool big = order == ByteOrder::Big;
    switch (encoding) {
    case TextEncoding::Utf8:
        return std::make_unique<Utf8UnicodeTranslator>(std::move(adapter));
    case TextEncoding::Utf16:
        if (big)
            return std::make_unique<Utf16UnicodeTranslator<true>>(std::move(adapter));
        return std::make_unique<Utf16UnicodeTranslator<false>>(std::move(adapter));
    case TextEncoding::Utf32:
        if (big)
            return std::make_unique<Utf32UnicodeTranslator<true>>(std::move(adapter));
        return std::make_unique<Utf32UnicodeTranslator<false>>(std::move(adapter));
    case TextEncoding::CodePage:
        break;
    }
    // CodePage carries no number here, so the system's OEM code page is used.
    return std::make_unique<MultibyteUnicodeTranslator>(std::move(adapter), Utilities::systemOemCodePage());
}

std::unique_ptr<UnicodeTranslator> makeTranslatorForEncoding(const std::uint8_t* begin, const std::uint8_t* end,
                                                             TextEncoding encoding, ByteOrder order)
{
    return makeTranslatorForEncoding(std::make_unique<MemoryStreamAdapter>(begin, end), encoding, order);
}

} // namespace Tovra::Xml
