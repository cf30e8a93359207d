/*
 * Turns a byte stream into a sequence of 16-bit units and back; a translator converts and an
 * 8-byte buffer carries bytes between the two. Construction fixes the translator and start_, the
 * stream position where the text begins, and later offsets are measured from there. Reading and
 * writing share the translator's state and the stream's position, so setPosition clears the first
 * before it moves the second.
 */
#include "Utilities/Text/UCS2BinaryStreamTranslator.h"

#include "Core/Assert.h"
#include "Core/Trace.h"
#include "Utilities/Properties/BinaryStream.h"
#include "Utilities/Text/UCS2Translator.h"

#include <algorithm>
#include <vector>

namespace Tovra::Utilities {

namespace {

const char* const kClassName = "UCS2BinaryStreamTranslator";

std::uint64_t positionOf(BinaryStream& stream)
{
    // A negative position counts as 0, so it can't wrap to a huge unsigned value.
    const std::int64_t position = stream.getPosition();
    return position > 0 ? static_cast<std::uint64_t>(position) : 0;
}

} // namespace

UCS2BinaryStreamTranslator::UCS2BinaryStreamTranslator(const std::shared_ptr<BinaryStream>& stream)
    : stream_(stream)
{
    Core::TraceScope scope(kClassName, "ctor - auto");
    unsigned int longest = 0;
    const std::size_t count = UCS2TranslatorFormat::getFormatCount();
    for (std::size_t i = 0; i < count; ++i)
        longest = std::max(longest, UCS2TranslatorFormat::getFormat(i)->getSignatureLength());

    std::vector<std::uint8_t> signature(longest);
    const std::int64_t origin = stream_->getPosition();
    std::size_t got = 0;
    // One read may return fewer bytes than asked, so reading goes on until the longest signature
    // is filled or the stream ends; got then holds the usable byte count.
    while (got < longest) {
        const std::size_t n = stream_->read(signature.data() + got, longest - got);
        if (n == 0)
            break;
        got += n;
    }
    // Only the matched signature may be consumed, so the probe is undone first. With EF BB BF 41
    // at position 0, the UTF-8 match then seeks 3 forward and start_ becomes 3.
    stream_->setPosition(origin);

    bool foundBom = false;
    for (std::size_t i = 0; i < count && !foundBom; ++i) {
        const UCS2TranslatorFormat* format = UCS2TranslatorFormat::getFormat(i);
        const unsigned int length = format->getSignatureLength();
        // matchesSignature may read length bytes, so a format whose signature is longer than what
        // was read is passed over.
        if (got < length || !format->matchesSignature(signature.data()))
            continue;
        foundBom = true;
        translator_ = format->makeTranslator();
        if (length != 0)
            stream_->seekFromCurrent(static_cast<std::int64_t>(length));
    }
    start_ = positionOf(*stream_);
    TOVRA_ASSERT(foundBom);
    if (!foundBom)
        throw Core::XAssert(TOVRA_HERE, "foundBom");
}

UCS2BinaryStreamTranslator::UCS2BinaryStreamTranslator(const std::shared_ptr<BinaryStream>& stream,
                                                       const std::shared_ptr<UCS2Translator>& translator,
                                                       bool writeSignature)
    : stream_(stream), translator_(translator)
{
    Core::TraceScope scope(kClassName, "ctor");
    const unsigned int length = translator_->getSignatureLength();
    if (writeSignature && length != 0) {
        std::vector<std::uint8_t> signature(length);
        translator_->getSignature(signature.data());
        stream_->write(signature.data(), signature.size());
    }
    // Taken after the signature is written, so that offset 0 is the first text byte.
    start_ = positionOf(*stream_);
}

UCS2BinaryStreamTranslator::~UCS2BinaryStreamTranslator() = default;

std::size_t UCS2BinaryStreamTranslator::readStream(std::size_t count)
{
    return stream_->read(buffer_, std::min(count, sizeof buffer_));
}

bool UCS2BinaryStreamTranslator::writeStream(std::size_t count)
{
    return stream_->write(buffer_, count) == count;
}

bool UCS2BinaryStreamTranslator::readChar(char16_t& unit)
{
    // One feed can decode to several units. In UTF-8 the bytes 80 41 give U+FFFD and then 'A'; the
    // second is handed out here without touching the stream.
    if (translator_->getChar(unit))
        return true;
    std::size_t n = readStream(translator_->getBytesWanted());
    if (n == 0)
        return false;
    translator_->putFirstBytes(buffer_, n);
    for (;;) {
        if (translator_->getChar(unit))
            return true;
        n = readStream(translator_->getBytesWanted());
        if (n == 0) {
            // E2 82 at the end of UTF-8 input still waits for a third byte; the zero count makes
            // the translator convert what it holds.
            translator_->putBytes(buffer_, 0);
            return translator_->getChar(unit);
        }
        translator_->putBytes(buffer_, n);
    }
}

bool UCS2BinaryStreamTranslator::writeChar(char16_t unit)
{
    std::size_t n = translator_->putChar(unit, buffer_, sizeof buffer_);
    if (!writeStream(n))
        return false;
    while (!translator_->isEmpty()) {
        n = translator_->getBytes(buffer_, sizeof buffer_);
        if (n == 0)
            break;
        if (!writeStream(n))
            return false;
    }
    return true;
}

std::uint64_t UCS2BinaryStreamTranslator::getPosition() const
{
    // Bytes already fed to the translator count as passed, even while their units are still
    // queued.
    const std::uint64_t position = positionOf(*stream_);
    return position > start_ ? position - start_ : 0;
}

std::uint64_t UCS2BinaryStreamTranslator::getLength() const
{
    const std::int64_t length = stream_->getLength();
    return length > 0 && static_cast<std::uint64_t>(length) > start_ ? static_cast<std::uint64_t>(length) - start_
                                                                      : 0;
}

void UCS2BinaryStreamTranslator::setPosition(std::uint64_t offset)
{
    translator_->reset();
    stream_->setPosition(static_cast<std::int64_t>(start_ + offset));
}

} // namespace Tovra::Utilities
