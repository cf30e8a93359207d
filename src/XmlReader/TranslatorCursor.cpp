/*
 * Hands a parser one UTF-16 unit at a time and lets it return to a mark. Without marks, units come
 * straight from the translator; once a mark is pushed, advance records what it takes so that a
 * rewind can replay it. The makeTranslator overloads either detect the encoding or take it as
 * given.
 */
#include "XmlReader/TranslatorCursor.h"

#include <cstring>
#include <fstream>

namespace Tovra::Xml {

char16_t TranslatorCursor::peek()
{
    if (lookahead_ && lookahead_->position < lookahead_->buffer.size())
        return lookahead_->buffer[lookahead_->position];
    return (*translator_)->current();
}

void TranslatorCursor::advance()
{
    if (!lookahead_) {
        (*translator_)->advance();
        return;
    }
    if (lookahead_->position < lookahead_->buffer.size()) {
        ++lookahead_->position;
        return;
    }
    // The buffer is used up and no mark can lead back into it, so reading returns to the
    // translator.
    if (lookahead_->marks.empty()) {
        lookahead_.reset();
        (*translator_)->advance();
        return;
    }
    // The unit must be recorded before the translator moves past it. With a mark at 0, taking two
    // units gives position 2; a rewind sets 0 and both replay before the translator is read again.
    lookahead_->buffer.push_back((*translator_)->current());
    ++lookahead_->position;
    (*translator_)->advance();
}

char16_t TranslatorCursor::get()
{
    const char16_t unit = peek();
    advance();
    return unit;
}

bool TranslatorCursor::atEnd()
{
    // A missing or empty holder counts as the end; peek and advance need a filled one.
    if (!translator_ || !*translator_)
        return true;
    if (lookahead_ && lookahead_->position < lookahead_->buffer.size())
        return false;
    return (*translator_)->atEnd();
}

bool TranslatorCursor::sameAs(TranslatorCursor& other)
{
    // Distinct cursors are equal only when both are at the end, much like stream iterators.
    return this == &other || (atEnd() && other.atEnd());
}

void TranslatorCursor::pushMark()
{
    if (!lookahead_)
        lookahead_ = std::make_unique<CursorLookahead>();
    // Marks are indices, so they stay valid when the buffer grows.
    lookahead_->marks.push_back(lookahead_->position);
}

void TranslatorCursor::rewindToMark()
{
    if (lookahead_ && !lookahead_->marks.empty()) {
        lookahead_->position = lookahead_->marks.back();
        lookahead_->marks.pop_back();
    }
}

void TranslatorCursor::popMark()
{
    if (!lookahead_)
        return;
    if (!lookahead_->marks.empty())
        lookahead_->marks.pop_back();
    // Units still to be replayed keep the buffer alive without marks; dropping it would lose them.
    if (lookahead_->marks.empty() && lookahead_->position >= lookahead_->buffer.size())
        lookahead_.reset();
}

namespace {

const std::uint8_t* bytesOf(const char* text)
{
    return reinterpret_cast<const std::uint8_t*>(text);
}

} // namespace

TranslatorHolder makeTranslator(const std::string& text)
{
    // Read as UTF-8 without looking for a signature, unlike the plain char pointer form, which
    // detects.
    return makeTranslatorForEncoding(bytesOf(text.data()), bytesOf(text.data() + text.size()), TextEncoding::Utf8,
                                     ByteOrder::Machine);
}

TranslatorHolder makeTranslator(const std::string& text, std::uint32_t codePage)
{
    return makeMultibyteTranslator(bytesOf(text.data()), bytesOf(text.data() + text.size()), codePage);
}

TranslatorHolder makeTranslator(const std::u16string& text)
{
    const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data());
    return makeTranslatorForEncoding(begin, begin + text.size() * sizeof(char16_t), TextEncoding::Utf16,
                                     ByteOrder::Machine);
}

TranslatorHolder makeTranslator(const char* text)
{
    // strlen ends the text at its first zero byte.
    return makeUnicodeTranslator(bytesOf(text), bytesOf(text + std::strlen(text)));
}

TranslatorHolder makeTranslator(const char* text, std::uint32_t codePage)
{
    return makeMultibyteTranslator(bytesOf(text), bytesOf(text + std::strlen(text)), codePage);
}

TranslatorHolder makeTranslator(const std::uint8_t* begin, const std::uint8_t* end)
{
    return makeUnicodeTranslator(begin, end);
}

TranslatorHolder makeTranslator(const std::uint8_t* begin, const std::uint8_t* end, std::uint32_t codePage)
{
    return makeMultibyteTranslator(begin, end, codePage);
}

TranslatorHolder makeTranslator(const std::uint8_t* begin, const std::uint8_t* end, TextEncoding encoding,
                                ByteOrder order)
{
    return makeTranslatorForEncoding(begin, end, encoding, order);
}

TranslatorHolder makeTranslator(std::ifstream& stream)
{
    // Detection already takes up to 80 bytes from the stream here, before any unit is asked for.
    // The adapter keeps a reference, so the stream must outlive the translator.
    return makeUnicodeTranslator(std::make_unique<FileStreamAdapter<std::ifstream>>(stream));
}

} // namespace Tovra::Xml
