#include "Utilities/Streams/UCS2BinaryStreamTextStream.h"

#include "Utilities/Properties/BinaryStream.h"
#include "Utilities/Text/MultibyteToUCS2Translator.h"
#include "Utilities/Text/Utf16ToUCS2Translator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace Tovra::Utilities;

// Text in code page 1252 (one byte a character) in a growing memory stream.
struct CodePageText {
    explicit CodePageText(const std::string& bytes) : stream(std::make_shared<BinaryStreamMemory>(bytes.size() + 1))
    {
        if (!bytes.empty())
            stream->write(bytes.data(), bytes.size());
        stream->setPosition(0);
        translator = std::make_shared<UCS2BinaryStreamTranslator>(stream, std::make_shared<MultibyteToUCS2Translator>(1252));
    }
    std::string bytes() const { return std::string(reinterpret_cast<const char*>(stream->getBuffer()), stream->size()); }

    std::shared_ptr<BinaryStreamMemory> stream;
    std::shared_ptr<UCS2BinaryStreamTranslator> translator;
};

std::wstring readAll(std::wistream& in)
{
    std::wstring text;
    for (std::wint_t c = in.get(); c != WEOF; c = in.get())
        text.push_back(static_cast<wchar_t>(c));
    return text;
}

TEST(UCS2BinaryStreamTextStreamTest, ReadingTranslatesCrLfOnlyWhenAsked)
{
    struct Case {
        std::string data;
        bool translate;
        std::wstring text;
    } cases[] = {
        {"a\r\nb", true, L"a\nb"},
        {"a\rb", true, L"a\rb"},
        {"a\r", true, L"a\r"},
        {"\r\r\n", true, L"\r\n"},
        {"a\r\nb", false, L"a\r\nb"},
        {"", true, L""},
    };
    for (const Case& c : cases) {
        CodePageText text(c.data);
        UCS2BinaryStreamTextIstream in(text.translator, c.translate);
        EXPECT_EQ(readAll(in), c.text) << c.data << " " << c.translate;
        EXPECT_TRUE(in.eof());
    }
}

TEST(UCS2BinaryStreamTextStreamTest, GetlineReadsLinesOfAnyLineBreak)
{
    CodePageText text("one\r\ntw\xE9\nthree");
    UCS2BinaryStreamTextIstream in(text.translator, true);
    std::wstring line;
    std::wstring lines;
    while (std::getline(in, line))
        lines += L"[" + line + L"]";
    EXPECT_EQ(lines, L"[one][tw\u00E9][three]");
}

TEST(UCS2BinaryStreamTextStreamTest, WritingTurnsLfIntoCrLfOnlyWhenAsked)
{
    for (bool translate : {true, false}) {
        CodePageText text("");
        UCS2BinaryStreamTextOstream out(text.translator, translate);
        out << L"x\ny " << 42 << L'\n';
        out.flush();
        EXPECT_TRUE(out.good());
        EXPECT_EQ(text.bytes(), translate ? "x\r\ny 42\r\n" : "x\ny 42\n") << translate;
    }

    // The encoding is the translator's: UTF-16 little-endian here.
    auto stream = std::make_shared<BinaryStreamMemory>(16);
    auto translator = std::make_shared<UCS2BinaryStreamTranslator>(stream, std::make_shared<Utf16LeToUCS2Translator>());
    UCS2BinaryStreamTextOstream out(translator, true);
    out << L"\u20AC\n";
    const unsigned char expected[] = {0xAC, 0x20, '\r', 0, '\n', 0};
    ASSERT_EQ(stream->size(), sizeof expected);
    EXPECT_EQ(std::memcmp(stream->getBuffer(), expected, sizeof expected), 0);
}

TEST(UCS2BinaryStreamTextStreamTest, AStreamThatTakesNoMoreGoesBad)
{
    char buffer[3] = {};
    auto stream = std::make_shared<BinaryStreamMemory>(static_cast<void*>(buffer), sizeof buffer);
    auto translator = std::make_shared<UCS2BinaryStreamTranslator>(stream, std::make_shared<MultibyteToUCS2Translator>(1252));
    UCS2BinaryStreamTextOstream out(translator, true);
    out << L"ab";
    EXPECT_TRUE(out.good());
    out << L"\n";   // CR fits, LF does not
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(std::string(buffer, 3), "ab\r");
}

TEST(UCS2BinaryStreamTextStreamTest, StepBackAndPutBack)
{
    CodePageText text("a\r\nbc");
    UCS2BinaryStreamTextIstream in(text.translator, true);
    EXPECT_EQ(in.get(), L'a');
    EXPECT_EQ(in.get(), L'\n');
    // One step back returns before the CR of the pair.
    ASSERT_TRUE(in.unget());
    EXPECT_EQ(text.translator->getPosition(), 1u);
    EXPECT_EQ(in.get(), L'\n');
    EXPECT_EQ(in.get(), L'b');
    ASSERT_TRUE(in.unget());
    EXPECT_FALSE(in.unget()) << "a second step back in a row";
    in.clear();

    // A character put back is what the next look and take give.
    CodePageText other("xy");
    UCS2BinaryStreamTextIstream again(other.translator, true);
    EXPECT_EQ(again.get(), L'x');
    ASSERT_TRUE(again.putback(L'Q'));
    EXPECT_EQ(again.peek(), L'Q');
    EXPECT_EQ(again.get(), L'Q');
    EXPECT_EQ(again.get(), L'y');
    EXPECT_EQ(again.get(), WEOF);
}

TEST(UCS2BinaryStreamTextStreamTest, SeeksAndPositionsAreTheTranslatorsByteOffsets)
{
    // UTF-16 with its byte-order mark: positions count from after it.
    const unsigned char bytes[] = {0xFF, 0xFE, 'a', 0, 'b', 0, 'c', 0, 'd', 0};
    auto stream = std::make_shared<BinaryStreamMemory>(sizeof bytes);
    stream->write(bytes, sizeof bytes);
    stream->setPosition(0);
    auto translator = std::make_shared<UCS2BinaryStreamTranslator>(stream);
    UCS2BinaryStreamTextIstream in(translator, true);
    EXPECT_EQ(in.tellg(), 0);
    EXPECT_EQ(in.get(), L'a');
    EXPECT_EQ(in.tellg(), 2);
    struct Case {
        std::streamoff offset;
        std::ios_base::seekdir direction;
        std::streamoff position;   // -1: refused
        std::wint_t next;
    } cases[] = {
        {4, std::ios_base::beg, 4, L'c'},
        {-2, std::ios_base::cur, 4, L'c'},   // from 6, after the c
        {0, std::ios_base::end, 8, WEOF},
        {2, std::ios_base::end, 6, L'd'},    // counts back from the end
        {9, std::ios_base::end, -1, 0},
        {-4, std::ios_base::beg, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        in.clear();
        const std::streamoff before = in.tellg();
        in.seekg(c.offset, c.direction);
        if (c.position < 0) {
            EXPECT_TRUE(in.fail());
            in.clear();
            EXPECT_EQ(in.tellg(), before) << "the position stays";
            continue;
        }
        EXPECT_EQ(in.tellg(), c.position);
        EXPECT_EQ(in.get(), c.next);
    }
}

// A stream of 5 GiB of letters that stores nothing: byte n is 'a' + n % 26.
class LetterStream : public BinaryStream {
public:
    static constexpr std::int64_t kLength = 5LL << 30;

    std::size_t read(void* buffer, std::size_t count) override
    {
        auto* bytes = static_cast<char*>(buffer);
        std::size_t done = 0;
        for (; done < count && position_ < kLength; ++done, ++position_)
            bytes[done] = static_cast<char>('a' + position_ % 26);
        return done;
    }
    std::size_t write(const void*, std::size_t) override { return 0; }
    void setPosition(std::int64_t offset) override { position_ = offset; }
    void seekFromCurrent(std::int64_t delta) override { position_ += delta; }
    void seekFromEnd(std::int64_t delta) override { position_ = kLength + delta; }
    std::int64_t getPosition() override { return position_; }
    std::int64_t getLength() override { return kLength; }

private:
    std::int64_t position_ = 0;
};

TEST(UCS2BinaryStreamTextStreamTest, PositionsBeyondTwoGibibytesAreExact)
{
    auto translator = std::make_shared<UCS2BinaryStreamTranslator>(std::make_shared<LetterStream>(),
                                                                   std::make_shared<MultibyteToUCS2Translator>(1252));
    UCS2BinaryStreamTextIstream in(translator, false);
    const std::int64_t positions[] = {(2LL << 30) + 1, (4LL << 30) + 7, LetterStream::kLength - 1};
    for (std::int64_t position : positions) {
        in.seekg(position);
        EXPECT_EQ(static_cast<std::int64_t>(in.tellg()), position);
        EXPECT_EQ(in.get(), static_cast<std::wint_t>(L'a' + position % 26));
    }
    in.seekg(3, std::ios_base::end);
    EXPECT_EQ(static_cast<std::int64_t>(in.tellg()), LetterStream::kLength - 3);
}

} // namespace
