// The parser's character cursor over a translator: peek, take, and marks to
// return to; and the factories that make a translator for an input.
#pragma once

#include "XmlReader/UnicodeTranslator.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Xml {

using TranslatorHolder = std::unique_ptr<UnicodeTranslator>;

struct CursorLookahead {
    std::uint64_t position = 0;
    std::vector<char16_t> buffer;
    std::vector<std::uint64_t> marks;
};

class TranslatorCursor {
public:
    explicit TranslatorCursor(TranslatorHolder* translator) : translator_(translator) {}
    TranslatorCursor(const TranslatorCursor&) = delete;
    TranslatorCursor& operator=(const TranslatorCursor&) = delete;

    char16_t peek();
    void advance();
    char16_t get();
    bool atEnd();
    bool sameAs(TranslatorCursor& other);

    void pushMark();
    void rewindToMark();
    void popMark();

    bool hasLookahead() const { return lookahead_ != nullptr; }

private:
    TranslatorHolder* translator_;
    std::unique_ptr<CursorLookahead> lookahead_;
};

// Pushes a mark; pops it when destroyed unless rewound or released first.
class CursorMark {
public:
    explicit CursorMark(TranslatorCursor& cursor) : cursor_(&cursor) { cursor.pushMark(); }
    CursorMark(const CursorMark&) = delete;
    CursorMark& operator=(const CursorMark&) = delete;
    ~CursorMark()
    {
        if (cursor_)
            cursor_->popMark();
    }
    void rewind()
    {
        cursor_->rewindToMark();
        cursor_ = nullptr;
    }
    void release()
    {
        cursor_->popMark();
        cursor_ = nullptr;
    }

private:
    TranslatorCursor* cursor_;
};

// Memory forms read the caller's bytes in place: they must outlive the
// translator. The stream form reads the stream as it goes.
TranslatorHolder makeTranslator(const std::string& text);
TranslatorHolder makeTranslator(const std::string& text, std::uint32_t codePage);
TranslatorHolder makeTranslator(const std::u16string& text);
TranslatorHolder makeTranslator(const char* text);
TranslatorHolder makeTranslator(const char* text, std::uint32_t codePage);
TranslatorHolder makeTranslator(const std::uint8_t* begin, const std::uint8_t* end);
TranslatorHolder makeTranslator(const std::uint8_t* begin, const std::uint8_t* end, std::uint32_t codePage);
TranslatorHolder makeTranslator(const std::uint8_t* begin, const std::uint8_t* end, TextEncoding encoding,
                                ByteOrder order);
TranslatorHolder makeTranslator(std::ifstream& stream);

} // namespace Tovra::Xml
