#include "Filesystem/Ini/IniFile.h"

#include "Core/Ucs2.h"
#include "Platform/CodePage.h"
#include "Filesystem/Adapters/BinaryStreamLfoStream.h"
#include "Utilities/Text/MultibyteToUCS2Translator.h"
#include "Utilities/Text/UCS2BinaryStreamTranslator.h"
#include "Utilities/Text/UCS2Translator.h"

#include <iostream>

namespace Tovra::Utilities {

namespace {

constexpr char16_t kLf = u'\n';
constexpr char16_t kCr = u'\r';

bool isBlankChar(char16_t c)
{
    return c == u' ' || c == u'\t';
}

bool isBlank(const std::u16string& text)
{
    for (char16_t c : text) {
        if (!isBlankChar(c))
            return false;
    }
    return true;
}

bool isComment(const std::u16string& line)
{
    return !line.empty() && line[0] == u';';
}

bool isSectionLine(const std::u16string& line)
{
    return !line.empty() && line[0] == u'[';
}

std::u16string lower(std::u16string text)
{
    ExtLib::ucs2ToLowerInPlace(text);
    return text;
}

// Lines of UCS-2 text with CR LF read as LF.
class TextLineReader {
public:
    explicit TextLineReader(UCS2BinaryStreamTranslator& translator) : translator_(translator) {}

    // The characters up to the next LF, cut at the first CR; leading blanks
    // go unless the line is blank.
    std::u16string readLine()
    {
        std::u16string line;
        char16_t c;
        bool sawLf = false;
        while (next(c)) {
            if (c == kLf) {
                sawLf = true;
                break;
            }
            line += c;
        }
        if (!sawLf)
            atEnd_ = true;
        const std::size_t cr = line.find(kCr);
        if (cr != std::u16string::npos)
            line.erase(cr);
        if (!isBlank(line)) {
            std::size_t first = 0;
            while (isBlankChar(line[first]))
                ++first;
            line.erase(0, first);
        }
        return line;
    }

    bool atEnd() const noexcept { return atEnd_; }

private:
    bool next(char16_t& c)
    {
        if (havePending_) {
            havePending_ = false;
            c = pending_;
            return true;
        }
        if (atEnd_ || !translator_.readChar(c))
            return false;
        if (c == kCr) {
            char16_t following;
            if (translator_.readChar(following)) {
                if (following == kLf)
                    c = kLf;
                else {
                    pending_ = following;
                    havePending_ = true;
                }
            }
        }
        return true;
    }

    UCS2BinaryStreamTranslator& translator_;
    char16_t pending_ = 0;
    bool havePending_ = false;
    bool atEnd_ = false;
};

// "value = data comment"; false for a line that does not parse.
bool parseLine(const std::u16string& line, std::u16string& value, std::u16string& data, std::u16string& comment)
{
    const std::size_t size = line.size();
    std::size_t i = 0;
    while (i < size && isBlankChar(line[i]))
        ++i;
    const std::size_t valueStart = i;
    while (i < size && !isBlankChar(line[i]) && line[i] != u'=')
        ++i;
    value = line.substr(valueStart, i - valueStart);
    while (i < size && isBlankChar(line[i]))
        ++i;
    if (value.empty() || i >= size || line[i] != u'=')
        return false;
    ++i;

    while (i < size && isBlankChar(line[i]))
        ++i;
    const std::size_t dataStart = i;
    char16_t openQuote = 0;
    for (; i < size; ++i) {
        const char16_t c = line[i];
        if (c == u'"' || c == u'\'')
            openQuote = openQuote == c ? 0 : c;
        else if (c == u';' && openQuote == 0)
            break;
    }
    if (openQuote != 0)
        return false;
    std::size_t dataEnd = i;
    while (dataEnd > dataStart && isBlankChar(line[dataEnd - 1]))
        --dataEnd;
    data = line.substr(dataStart, dataEnd - dataStart);
    comment = line.substr(dataEnd);
    if (isBlank(comment))
        comment.clear();
    return true;
}

bool writeText(UCS2BinaryStreamTranslator& translator, const std::u16string& text)
{
    for (char16_t c : text) {
        if (!translator.writeChar(c))
            return false;
    }
    return true;
}

bool writeLineBreak(UCS2BinaryStreamTranslator& translator)
{
    return translator.writeChar(kCr) && translator.writeChar(kLf);
}

} // namespace

bool Section::findLine(const std::u16string& value, std::size_t& index) const
{
    const std::u16string wanted = lower(value);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lower(lines_[i]->getValue()) == wanted) {
            index = i;
            return true;
        }
    }
    return false;
}

Line* Section::getLine(const std::u16string& value) const
{
    std::size_t index = 0;
    return findLine(value, index) ? lines_[index].get() : nullptr;
}

bool Section::lookup(const std::u16string& value, std::u16string& data, std::u16string& comment) const
{
    const Line* line = getLine(value);
    if (line == nullptr)
        return false;
    data = line->getData();
    comment = line->getComment();
    return true;
}

bool Section::getLineAt(std::size_t index, std::u16string& value, std::u16string& data,
                        std::u16string& comment) const
{
    if (index >= lines_.size())
        return false;
    value = lines_[index]->getValue();
    data = lines_[index]->getData();
    comment = lines_[index]->getComment();
    return true;
}

bool Section::setLineAt(std::size_t index, const std::u16string& value, const std::u16string& data,
                        const std::u16string& comment)
{
    if (index >= lines_.size())
        return false;
    lines_[index] = std::make_shared<Line>(value, data, comment);
    return true;
}

bool Section::removeLine(const std::u16string& value)
{
    std::size_t index = 0;
    return findLine(value, index) && removeLineAt(index);
}

bool Section::removeLineAt(std::size_t index)
{
    if (index >= lines_.size())
        return false;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

void Section::addLine(std::shared_ptr<Line> line)
{
    lines_.push_back(std::move(line));
}

IniFile::IniFile(std::shared_ptr<Filesystem::LfoStream> stream) : stream_(std::move(stream)) {}

IniFile::~IniFile() = default;

bool IniFile::load()
{
    auto binary = std::make_shared<Filesystem::BinaryStreamLfoStream>(stream_);
    return load(std::make_shared<UCS2BinaryStreamTranslator>(binary));
}

bool IniFile::load(std::uint32_t codePage)
{
    if (!IsValidCodePage(codePage))
        return false;
    auto binary = std::make_shared<Filesystem::BinaryStreamLfoStream>(stream_);
    // Recognition moves the stream past a byte-order mark.
    UCS2BinaryStreamTranslator recognition(binary);
    auto translator = std::make_shared<MultibyteToUCS2Translator>(static_cast<std::int32_t>(codePage));
    return load(std::make_shared<UCS2BinaryStreamTranslator>(binary, translator, false));
}

IniFile::LineResult IniFile::addBodyLine(const std::u16string& line)
{
    if (isSectionLine(line)) {
        const std::size_t close = line.find(u']', 1);
        if (close == std::u16string::npos)
            return LineResult::ok;
        const std::u16string rest = line.substr(close + 1);
        auto section = std::make_shared<Section>(line.substr(1, close - 1),
                                                 rest.find(u';') != std::u16string::npos ? rest : u"");
        sections_.push_back(section);
        current_ = std::move(section);
        return LineResult::ok;
    }
    if (isBlank(line))
        return LineResult::ok;
    if (!current_)
        return LineResult::outsideSection;
    std::u16string value;
    std::u16string data;
    std::u16string comment;
    if (!isComment(line) && parseLine(line, value, data, comment))
        current_->addLine(std::make_shared<Line>(value, data, comment));
    else
        current_->addLine(std::make_shared<Line>(u"", u"", line));
    return LineResult::ok;
}

bool IniFile::load(const std::shared_ptr<UCS2BinaryStreamTranslator>& translator)
{
    TextLineReader reader(*translator);
    std::u16string line;
    for (;;) {
        line = reader.readLine();
        if (reader.atEnd() || !(isComment(line) || isBlank(line)))
            break;
        headerLines_.push_back(line);
    }
    for (;;) {
        if (reader.atEnd() && line.empty())
            break;
        if (addBodyLine(line) == LineResult::outsideSection)
            return false;
        if (reader.atEnd())
            break;
        line = reader.readLine();
    }
    return !sections_.empty();
}

bool IniFile::writeModel(UCS2BinaryStreamTranslator& translator) const
{
    for (const std::u16string& header : headerLines_) {
        if (!writeText(translator, header) || !writeLineBreak(translator))
            return false;
    }
    for (const std::shared_ptr<Section>& section : sections_) {
        if (!writeText(translator, u"[" + section->getName() + u"]" + section->getComment())
            || !writeLineBreak(translator))
            return false;
        for (const std::shared_ptr<Line>& line : section->getLines()) {
            if (!line->getValue().empty()
                && !writeText(translator, line->getValue() + u" = " + line->getData()))
                return false;
            if (!writeText(translator, line->getComment()) || !writeLineBreak(translator))
                return false;
        }
        if (!writeLineBreak(translator))
            return false;
    }
    return true;
}

bool IniFile::saveFromStart(const std::shared_ptr<UCS2BinaryStreamTranslator>& translator, bool writeSignature)
{
    stream_->setPos(0);
    if (writeSignature) {
        const UCS2Translator& coder = *translator->getTranslator();
        std::uint8_t signature[16];
        const unsigned length = coder.getSignatureLength();
        if (length != 0 && length <= sizeof signature) {
            coder.getSignature(signature);
            if (stream_->write(signature, length) != static_cast<std::int64_t>(length))
                return false;
        }
    }
    if (!writeModel(*translator))
        return false;
    stream_->setLength();
    return true;
}

bool IniFile::save()
{
    // The mark at the start of the file, whatever was read since: without
    // it written again the text would read back in the ANSI code page.
    stream_->setPos(0);
    auto binary = std::make_shared<Filesystem::BinaryStreamLfoStream>(stream_);
    return saveFromStart(std::make_shared<UCS2BinaryStreamTranslator>(binary), true);
}

bool IniFile::save(std::uint32_t codePage)
{
    if (!IsValidCodePage(codePage))
        return false;
    auto binary = std::make_shared<Filesystem::BinaryStreamLfoStream>(stream_);
    auto translator = std::make_shared<MultibyteToUCS2Translator>(static_cast<std::int32_t>(codePage));
    return save(std::make_shared<UCS2BinaryStreamTranslator>(binary, translator, false));
}

bool IniFile::save(const std::shared_ptr<UCS2BinaryStreamTranslator>& translator)
{
    return saveFromStart(translator, false);
}

std::shared_ptr<Section> IniFile::getSection(const std::u16string& name) const
{
    const std::u16string wanted = lower(name);
    for (const std::shared_ptr<Section>& section : sections_) {
        if (lower(section->getName()) == wanted)
            return section;
    }
    return {};
}

void IniFile::insertSectionAfter(const std::shared_ptr<Section>& after, std::shared_ptr<Section> section)
{
    for (auto it = sections_.begin(); it != sections_.end(); ++it) {
        if (*it == after) {
            sections_.insert(it + 1, std::move(section));
            return;
        }
    }
    sections_.push_back(std::move(section));
}

void IniFile::dump() const
{
    auto narrow = [](const std::u16string& text) { return ExtLib::ucs2ToNarrow(text, 0); };
    for (const std::shared_ptr<Section>& section : sections_) {
        std::cout << "Section: " << narrow(section->getName()) << '\n';
        for (const std::shared_ptr<Line>& line : section->getLines()) {
            std::cout << "   Value:   " << narrow(line->getValue()) << '\n'
                      << "   Data:    " << narrow(line->getData()) << '\n'
                      << "   Comment: " << narrow(line->getComment()) << '\n';
        }
    }
    std::cout.flush();
}

} // namespace Tovra::Utilities
