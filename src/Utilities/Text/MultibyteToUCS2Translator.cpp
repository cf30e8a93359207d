#include "Utilities/Text/MultibyteToUCS2Translator.h"

#include "Utilities/Text/StringConverter.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Utilities {

MultibyteToUCS2Translator::MultibyteToUCS2Translator()
    : converter_(makeStringConverter(static_cast<std::int32_t>(getCodePageIdServer().ansiCodePage())))
{
}

MultibyteToUCS2Translator::MultibyteToUCS2Translator(std::int32_t codePage)
    : converter_(makeStringConverter(codePage))
{
}

MultibyteToUCS2Translator::~MultibyteToUCS2Translator() = default;

std::uint32_t MultibyteToUCS2Translator::getCodePage() const
{
    return converter_->getCodePage();
}

void MultibyteToUCS2Translator::reset()
{
    bytes_.clear();
    chars_.clear();
    output_ = false;
}

void MultibyteToUCS2Translator::putFirstBytes(const std::uint8_t* bytes, std::size_t count)
{
    putBytes(bytes, count);
}

void MultibyteToUCS2Translator::putBytes(const std::uint8_t* bytes, std::size_t count)
{
    if (count == 0) {
        if (!bytes_.empty())
            convertPending();
        return;
    }
    const bool hadPending = !bytes_.empty();
    bytes_.push_back(static_cast<char>(bytes[0]));
    // A lead byte alone waits for its trail byte.
    if (hadPending || !converter_->isLeadByte(bytes[0]))
        convertPending();
}

void MultibyteToUCS2Translator::convertPending()
{
    chars_ += converter_->toUcs2(bytes_, 0xFFFD);
    bytes_.clear();
    output_ = !chars_.empty();
}

bool MultibyteToUCS2Translator::getChar(char16_t& unit)
{
    if (!takeQueuedChar(chars_, unit))
        return false;
    if (chars_.empty())
        output_ = false;
    return true;
}

std::size_t MultibyteToUCS2Translator::putChar(char16_t unit, std::uint8_t* out, std::size_t capacity)
{
    bytes_ = converter_->fromUcs2(std::u16string(1, unit));
    output_ = !bytes_.empty();
    return getBytes(out, capacity);
}

std::size_t MultibyteToUCS2Translator::getBytes(std::uint8_t* out, std::size_t capacity)
{
    const std::size_t n = takeQueuedBytes(bytes_, out, capacity);
    if (bytes_.empty())
        output_ = false;
    return n;
}

MultibyteToUCS2TranslatorFormat::~MultibyteToUCS2TranslatorFormat() = default;

std::shared_ptr<UCS2Translator> MultibyteToUCS2TranslatorFormat::makeTranslator() const
{
    return std::make_shared<MultibyteToUCS2Translator>();
}

} // namespace Tovra::Utilities
