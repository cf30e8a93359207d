/*
 * Loads INI text from a stream into sections and lines, looks up and edits them, and compares what
 * is saved back byte for byte. Most tests go through loadText, which keeps the stream beside the
 * model so that saved() can return what was written to it. Saving starts at the beginning of the
 * stream, writes CR LF line ends, " = " between value and data and a blank line after each
 * section, then cuts off what is left of older, longer content. The encoding comes from a
 * byte-order mark, a code page or a translator handed to save.
 */
#include "Filesystem/Ini/IniFile.h"

#include "Filesystem/Adapters/BinaryStreamLfoStream.h"
#include "Filesystem/Lfo/LfoStream.h"
#include "TestSupport/FileContent.h"
#include "Utilities/Text/UCS2BinaryStreamTranslator.h"
#include "Utilities/Text/Utf16ToUCS2Translator.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

using namespace Tovra::Utilities;
using Tovra::Filesystem::LfoStream;

namespace {

// Bytes in memory; capacity limits what writes are taken.
class MemoryLfoStream : public LfoStream {
public:
    // The capacity limits writes only: the initial bytes may be longer and can still be read in
    // full. By default there is no limit.
    explicit MemoryLfoStream(std::string bytes = {}, std::size_t capacity = SIZE_MAX)
        : bytes_(std::move(bytes)), capacity_(capacity)
    {
    }

    std::int64_t read(void* buffer, std::int64_t count) override
    {
        // This check also covers a position set past the end, where the unsigned subtraction below
        // would wrap round to a huge count.
        if (position_ >= bytes_.size())
            return 0;
        const std::size_t n = std::min(static_cast<std::size_t>(count), bytes_.size() - position_);
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        return static_cast<std::int64_t>(n);
    }
    std::int64_t write(const void* buffer, std::int64_t count) override
    {
        // Only what fits is taken and the shorter count returned, which is how a caller learns
        // that the stream is full: with capacity 8 and position 6, a write of 5 bytes stores 2.
        const std::size_t n =
            position_ >= capacity_ ? 0 : std::min(static_cast<std::size_t>(count), capacity_ - position_);
        // The buffer grows but doesn't shrink here, so a shorter text written over a longer one
        // leaves the old tail until setLength is called.
        if (bytes_.size() < position_ + n)
            bytes_.resize(position_ + n);
        std::memcpy(bytes_.data() + position_, buffer, n);
        position_ += n;
        return static_cast<std::int64_t>(n);
    }
    std::int64_t getPos() override { return static_cast<std::int64_t>(position_); }
    void setPos(std::int64_t position) override { position_ = static_cast<std::size_t>(position); }
    bool isEof() override { return position_ >= bytes_.size(); }
    std::uint32_t getType() override { return 1; }
    std::u16string getName() override { return u""; }
    std::int64_t getLength() override { return static_cast<std::int64_t>(bytes_.size()); }
    // The new length is the current position, so the caller has to be at the intended end of the
    // data.
    void setLength() override { bytes_.resize(position_); }

    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
    std::size_t capacity_;
    std::size_t position_ = 0;
};

// A file opened for reading and writing.
class FileLfoStream : public LfoStream {
public:
    // The stream takes over the file and closes it when destroyed, so the caller must pass an open
    // file, not null, and must not close it as well.
    explicit FileLfoStream(std::FILE* file) : file_(file) {}
    ~FileLfoStream() override { std::fclose(file_); }

    std::int64_t read(void* buffer, std::int64_t count) override
    {
        // With an element size of 1, the count fread returns is a number of bytes, and a short
        // read near the end is reported exactly.
        return static_cast<std::int64_t>(std::fread(buffer, 1, static_cast<std::size_t>(count), file_));
    }
    std::int64_t write(const void* buffer, std::int64_t count) override
    {
        return static_cast<std::int64_t>(std::fwrite(buffer, 1, static_cast<std::size_t>(count), file_));
    }
    std::int64_t getPos() override { return static_cast<std::int64_t>(::ftello(file_)); }
    // C asks for a seek or a flush between reading and writing on a file opened for both, and this
    // seek serves that purpose too.
    void setPos(std::int64_t position) override { ::fseeko(file_, static_cast<off_t>(position), SEEK_SET); }
    // Comparing positions gives true as soon as the last byte is read, and for an empty file at
    // once; feof would turn true only after a read had failed.
    bool isEof() override { return getPos() >= getLength(); }
    std::uint32_t getType() override { return 1; }
    std::u16string getName() override { return u""; }
    std::int64_t getLength() override
    {
        // The position is remembered and restored, so asking for the length doesn't disturb a read
        // in progress. Seeking to the end also writes out buffered bytes, which are then counted.
        const off_t here = ::ftello(file_);
        ::fseeko(file_, 0, SEEK_END);
        const off_t end = ::ftello(file_);
        ::fseeko(file_, here, SEEK_SET);
        return static_cast<std::int64_t>(end);
    }
    void setLength() override
    {
        // ftruncate works on the descriptor and knows nothing of bytes still buffered in the FILE,
        // so these are written out before the cut.
        std::fflush(file_);
        if (::ftruncate(::fileno(file_), ::ftello(file_)) != 0)
            throw std::runtime_error("ftruncate failed");
    }

private:
    std::FILE* file_;
};

std::string utf16le(const std::u16string& text)
{
    std::string bytes;
    // The low byte comes first: U+20AC becomes AC 20. Surrogate pairs need no special handling,
    // since each half is written as its own unit.
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// The stream is shared with the IniFile, so a test sees what save wrote without asking the model
// for it.
struct Loaded {
    std::shared_ptr<MemoryLfoStream> stream;
    std::unique_ptr<IniFile> ini;
    bool ok;
};

Loaded loadText(const std::string& bytes)
{
    Loaded result;
    result.stream = std::make_shared<MemoryLfoStream>(bytes);
    result.ini = std::make_unique<IniFile>(result.stream);
    // The outcome is only recorded, which lets the same helper serve tests that expect loading to
    // fail.
    result.ok = result.ini->load();
    return result;
}

// The stream must be the one the model was made with, since save() without arguments writes there.
std::string saved(IniFile& ini, MemoryLfoStream& stream)
{
    EXPECT_TRUE(ini.save());
    return stream.bytes();
}

struct LineParts {
    std::u16string value, data, comment;
    bool operator==(const LineParts&) const = default;
};

// GoogleTest uses this to print both sides of a failed comparison. Narrowing loses characters
// above 0xFF, which affects the message but not the comparison.
std::ostream& operator<<(std::ostream& out, const LineParts& parts)
{
    auto narrow = [](const std::u16string& s) { return std::string(s.begin(), s.end()); };
    return out << '{' << narrow(parts.value) << '|' << narrow(parts.data) << '|' << narrow(parts.comment) << '}';
}

LineParts partsOf(const Section& section, std::size_t index)
{
    LineParts parts;
    EXPECT_TRUE(section.getLineAt(index, parts.value, parts.data, parts.comment));
    return parts;
}

TEST(IniFile, LoadsBootIniAndLooksUpWithoutCase)
{
    Loaded file = loadText("[boot loader]\ntimeout=30\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\n"
                           "[operating systems]\n"
                           "multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Microsoft Windows XP Professional\" "
                           "/fastdetect /NoExecute=OptIn\n");
    ASSERT_TRUE(file.ok);
    ASSERT_EQ(file.ini->getSections().size(), 2u);
    const auto loader = file.ini->getSection(u"Boot Loader");
    ASSERT_TRUE(loader);
    EXPECT_EQ(loader->getLines().size(), 2u);
    std::u16string data, comment;
    ASSERT_TRUE(loader->lookup(u"DEFAULT", data, comment));
    EXPECT_EQ(data, u"multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS");
    EXPECT_EQ(comment, u"");
    EXPECT_FALSE(loader->lookup(u"missing", data, comment));

    const auto systems = file.ini->getSection(u"OPERATING SYSTEMS");
    ASSERT_TRUE(systems);
    // The line is split at its first equals sign, so the one in /NoExecute=OptIn stays in the
    // data, as do the quotes and the switches after them.
    EXPECT_EQ(partsOf(*systems, 0),
              (LineParts{u"multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS",
                         u"\"Microsoft Windows XP Professional\" /fastdetect /NoExecute=OptIn", u""}));
    // Case is ignored, but the name has to match as a whole: the start of "boot loader" is not
    // enough.
    EXPECT_FALSE(file.ini->getSection(u"boot"));
}

TEST(IniFile, ParsesLinesIntoValueDataAndComment)
{
    // Blanks around the equals sign go, but those in front of a comment belong to it: "key = a ; b
    // ; c" gives data "a" and comment " ; b ; c". With empty data the blank has already been
    // skipped, so that comment starts at its semicolon. A semicolon within quotes is data, and the
    // quotes are kept. An unclosed quote, one kind of quote inside the other, a missing or empty
    // value and a value with a blank in it all stop a line from parsing.
    const struct {
        std::string line;
        LineParts expected;
    } cases[] = {
        {"timeout=30", {u"timeout", u"30", u""}},
        {"key = 'a;b' ; note", {u"key", u"'a;b'", u" ; note"}},
        {"key = a ; b ; c", {u"key", u"a", u" ; b ; c"}},
        {"key\t=\tx\t;c", {u"key", u"x", u"\t;c"}},
        {"key = value   ", {u"key", u"value", u""}},
        {"key=", {u"key", u"", u""}},
        {"key = ;only comment", {u"key", u"", u";only comment"}},
        {"   indented = yes", {u"indented", u"yes", u""}},
        {"k = \"a b\"  ", {u"k", u"\"a b\"", u""}},
        {"k = 'x y;z' tail", {u"k", u"'x y;z' tail", u""}},
        {"k = a=b", {u"k", u"a=b", u""}},
        {"k=v\r", {u"k", u"v", u""}},
        {"k=v\rjunk", {u"k", u"v", u""}},
        // Lines that do not parse keep their whole text as the comment.
        {"key = 'abc", {u"", u"", u"key = 'abc"}},
        {"key = \"it's\"", {u"", u"", u"key = \"it's\""}},
        {"key = 'say \"hi\"'", {u"", u"", u"key = 'say \"hi\"'"}},
        {"no equals here", {u"", u"", u"no equals here"}},
        {"= novalue", {u"", u"", u"= novalue"}},
        {"key value = x", {u"", u"", u"key value = x"}},
        {"; a comment = 1", {u"", u"", u"; a comment = 1"}},
        {"  ;indented comment", {u"", u"", u";indented comment"}},
    };
    for (const auto& c : cases) {
        // The line needs a section above it, because load fails on a line with content before the
        // first one. A line that doesn't parse inside a section is no failure.
        Loaded file = loadText("[s]\n" + c.line + "\n");
        ASSERT_TRUE(file.ok) << c.line;
        const auto section = file.ini->getSection(u"s");
        ASSERT_EQ(section->getLines().size(), 1u) << c.line;
        EXPECT_EQ(partsOf(*section, 0), c.expected) << c.line;
    }
}

TEST(IniFile, SectionsHeaderAndBlankLines)
{
    // Blank lines are kept as they are in the header but dropped inside a section, so [first] ends
    // up with a=1 and b=2 only. The two sections whose names differ just in case are both kept.
    Loaded file = loadText("; header comment\n\n   \n[first] ; main\na=1\n\n[broken\nb=2\n[Dup] junk\nc=3\n[dup]\nd=4\n");
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(file.ini->getHeaderLines(), (std::vector<std::u16string>{u"; header comment", u"", u"   "}));
    const auto& sections = file.ini->getSections();
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0]->getName(), u"first");
    EXPECT_EQ(sections[0]->getComment(), u" ; main");
    // A section line without its bracket is ignored; its lines go to the one before.
    ASSERT_EQ(sections[0]->getLines().size(), 2u);
    EXPECT_EQ(partsOf(*sections[0], 1), (LineParts{u"b", u"2", u""}));
    EXPECT_EQ(sections[1]->getComment(), u"") << "a rest without a semicolon is dropped";
    // Comparing the pointers shows that a lookup returns the first of equal names; the later one
    // can be reached by index only.
    EXPECT_EQ(file.ini->getSection(u"DUP"), sections[1]);
    std::u16string data, comment;
    EXPECT_TRUE(sections[2]->lookup(u"d", data, comment));
    EXPECT_FALSE(file.ini->getSection(u"dup")->lookup(u"d", data, comment)) << "the first of two";
}

TEST(IniFile, LoadFailures)
{
    // Loading needs at least one section. A line that is neither blank nor a comment ends it at
    // once when no section is open, which is why the [s] further down in two of these texts is not
    // kept.
    const struct {
        const char* name;
        std::string text;
        std::size_t sectionsKept;
    } cases[] = {
        {"empty", "", 0},
        {"comments only", "; one\n; two\n", 0},
        {"comments only, no final line break", "; one\n; two", 0},
        {"blank lines only", "\n  \n\t\n", 0},
        {"line before the first section", "; c\nkey=1\n[s]\na=1\n", 0},
        {"unparsable line before the first section", "junk\n[s]\n", 0},
        {"section line without bracket only", "[s\na=1\n", 0},
    };
    for (const auto& c : cases) {
        Loaded file = loadText(c.text);
        EXPECT_FALSE(file.ok) << c.name;
        EXPECT_EQ(file.ini->getSections().size(), c.sectionsKept) << c.name;
    }
    // What was read up to the failure stays.
    Loaded later = loadText("[s]\na=1\n");
    ASSERT_TRUE(later.ok);
    EXPECT_EQ(later.ini->getSections().size(), 1u);
}

TEST(IniFile, LastLineWithoutLineBreakIsRead)
{
    Loaded file = loadText("[s]\r\nkey=1\r\nlast=2");
    ASSERT_TRUE(file.ok);
    std::u16string data, comment;
    EXPECT_TRUE(file.ini->getSection(u"s")->lookup(u"last", data, comment));
    EXPECT_EQ(data, u"2");
}

TEST(IniFile, EmptyValueFindsTheFirstCommentLine)
{
    Loaded file = loadText("[s]\nkey=1\n;first\n;second\n");
    ASSERT_TRUE(file.ok);
    const auto section = file.ini->getSection(u"s");
    // A value no line here can have, so a findLine that didn't set the index would show.
    std::size_t index = 99;
    ASSERT_TRUE(section->findLine(u"", index));
    EXPECT_EQ(index, 1u);
    ASSERT_NE(section->getLine(u""), nullptr);
    EXPECT_EQ(section->getLine(u"")->getComment(), u";first");
    EXPECT_EQ(section->getLine(u"KEY"), section->getLines()[0].get());
}

TEST(IniFile, SaveWritesCrLfAndCutsTheStream)
{
    Loaded file = loadText("[s]\nkey=1\n; trailing text that the shorter output must not leave behind\n");
    ASSERT_TRUE(file.ok);
    file.ini->getSection(u"s")->removeLineAt(1);
    // The new text is 16 bytes long, shorter than what was loaded, so the stream has to be cut
    // there.
    EXPECT_EQ(saved(*file.ini, *file.stream), "[s]\r\nkey = 1\r\n\r\n");
}

TEST(IniFile, RoundTripKeepsTheLayout)
{
    // The text is already in the form save produces, so it must come back unchanged. The line with
    // the unclosed quote survives because it is kept whole as a comment.
    const std::string text = "; boot.ini\r\n"
                             "\r\n"
                             "[boot loader] ; main\r\n"
                             "timeout = 30\r\n"
                             "; pick one\r\n"
                             "default = multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS ; the default\r\n"
                             "key = 'abc\r\n"
                             "\r\n"
                             "[operating systems]\r\n"
                             "c:\\ = \"Previous\"\r\n"
                             "\r\n";
    Loaded file = loadText(text);
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(saved(*file.ini, *file.stream), text);
    // Once more over what was written.
    Loaded again = loadText(file.stream->bytes());
    ASSERT_TRUE(again.ok);
    // Saving the saved text again must change nothing, otherwise repeated edits would slowly alter
    // a file.
    EXPECT_EQ(saved(*again.ini, *again.stream), text);

    // Blanks go; leading blanks of lines and a blank line inside a section too.
    Loaded loose = loadText("[s]\n   a=1\n\n\n  ; note\n[t]\nb = 2   \n");
    ASSERT_TRUE(loose.ok);
    EXPECT_EQ(saved(*loose.ini, *loose.stream), "[s]\r\na = 1\r\n; note\r\n\r\n[t]\r\nb = 2\r\n\r\n");
}

TEST(IniFile, ChangesAreWrittenBack)
{
    Loaded file = loadText("[a]\nx=1\ny=2\nz=3\n[c]\nq=9\n");
    ASSERT_TRUE(file.ok);
    const auto a = file.ini->getSection(u"a");
    EXPECT_TRUE(a->setLineAt(0, u"x", u"10", u" ; changed"));
    // With three lines the valid indexes are 0 to 2, so 3 is refused and no line is added.
    EXPECT_FALSE(a->setLineAt(3, u"w", u"0", u""));
    EXPECT_TRUE(a->removeLine(u"Y"));
    // The first removal already took the line, whose name matches without regard to case. Two
    // lines are left, so index 2 is now out of range as well.
    EXPECT_FALSE(a->removeLine(u"y"));
    EXPECT_FALSE(a->removeLineAt(2));
    a->addLine(std::make_shared<Line>(u"new", u"\"v\"", u""));

    auto b = std::make_shared<Section>(u"b", u"");
    b->addLine(std::make_shared<Line>(u"", u"", u"; only a comment"));
    // The new section goes directly after the given one, ahead of [c], and not to the end.
    file.ini->insertSectionAfter(a, b);
    // Not in the model: at the end.
    file.ini->insertSectionAfter(std::make_shared<Section>(u"elsewhere", u""),
                                 std::make_shared<Section>(u"d", u" ; last"));
    EXPECT_EQ(saved(*file.ini, *file.stream),
              "[a]\r\nx = 10 ; changed\r\nz = 3\r\nnew = \"v\"\r\n\r\n"
              "[b]\r\n; only a comment\r\n\r\n"
              "[c]\r\nq = 9\r\n\r\n"
              "[d] ; last\r\n\r\n");

    std::u16string value, data, comment;
    EXPECT_FALSE(a->getLineAt(3, value, data, comment));
}

TEST(IniFile, LoadingTwiceAppends)
{
    auto stream = std::make_shared<MemoryLfoStream>("[s]\na=1\n");
    IniFile ini(stream);
    ASSERT_TRUE(ini.load());
    // The first load has read to the end, so without going back there would be nothing for the
    // second to read. Sections are added without merging, which gives two named s.
    stream->setPos(0);
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.getSections().size(), 2u);
}

TEST(IniFile, Utf16WithByteOrderMarkRoundTrips)
{
    const std::u16string text = u"[Paths]\r\nWinDir=C:\\WINDOWS\r\n[Options]\r\nName = \u00E9\u20AC ; \u4E2D\r\n";
    Loaded file = loadText("\xFF\xFE" + utf16le(text));
    ASSERT_TRUE(file.ok);
    std::u16string data, comment;
    ASSERT_TRUE(file.ini->getSection(u"paths")->lookup(u"windir", data, comment));
    EXPECT_EQ(data, u"C:\\WINDOWS");
    ASSERT_TRUE(file.ini->getSection(u"Options")->lookup(u"NAME", data, comment));
    EXPECT_EQ(data, u"\u00E9\u20AC");
    EXPECT_EQ(comment, u" ; \u4E2D");

    const std::u16string expected =
        u"[Paths]\r\nWinDir = C:\\WINDOWS\r\n\r\n[Options]\r\nName = \u00E9\u20AC ; \u4E2D\r\n\r\n";
    // The mark found on loading is written again and the text goes out in the same encoding. The
    // UTF-8 case below follows the same rule.
    EXPECT_EQ(saved(*file.ini, *file.stream), "\xFF\xFE" + utf16le(expected));

    Loaded utf8 = loadText("\xEF\xBB\xBF[s]\nk=\xC3\xA9\n");
    ASSERT_TRUE(utf8.ok);
    ASSERT_TRUE(utf8.ini->getSection(u"s")->lookup(u"k", data, comment));
    EXPECT_EQ(data, u"\u00E9");
    EXPECT_EQ(saved(*utf8.ini, *utf8.stream), "\xEF\xBB\xBF[s]\r\nk = \xC3\xA9\r\n\r\n");
}

TEST(IniFile, CodePages)
{
    auto stream = std::make_shared<MemoryLfoStream>("[s]\nk=caf\xE9\n");
    IniFile ini(stream);
    EXPECT_FALSE(ini.load(12345u)) << "not a code page";
    // A refused code page leaves the stream where it was, so the next load can begin without a
    // rewind.
    EXPECT_EQ(stream->getPos(), 0u);
    ASSERT_TRUE(ini.load(1252u));
    std::u16string data, comment;
    ASSERT_TRUE(ini.getSection(u"s")->lookup(u"k", data, comment));
    EXPECT_EQ(data, u"caf\u00E9");
    EXPECT_FALSE(ini.save(12345u));
    ASSERT_TRUE(ini.save(850u));
    // The text was read as code page 1252, where the last letter is E9, and saved as 850, where it
    // is 82. Loading and saving may thus use different pages.
    EXPECT_EQ(stream->bytes(), "[s]\r\nk = caf\x82\r\n\r\n");

    // A byte-order mark is skipped, the rest is read in the code page.
    auto marked = std::make_shared<MemoryLfoStream>("\xEF\xBB\xBF[s]\nk=\xE9\n");
    IniFile fromMarked(marked);
    // A lone E9 is not valid UTF-8, so the right letter shows that the given code page was used in
    // spite of the mark.
    ASSERT_TRUE(fromMarked.load(1252u));
    ASSERT_TRUE(fromMarked.getSection(u"s")->lookup(u"k", data, comment));
    EXPECT_EQ(data, u"\u00E9");
}

TEST(IniFile, SaveThroughAGivenTranslator)
{
    Loaded file = loadText("[s]\nk=1\n");
    ASSERT_TRUE(file.ok);
    // The adapter wraps the stream the text was loaded from, so the translated bytes can be
    // checked there.
    auto binary = std::make_shared<Tovra::Filesystem::BinaryStreamLfoStream>(file.stream);
    auto translator = std::make_shared<UCS2BinaryStreamTranslator>(binary, std::make_shared<Utf16BeToUCS2Translator>());
    ASSERT_TRUE(file.ini->save(translator));
    const std::string& bytes = file.stream->bytes();
    // The length of 6 is given explicitly because the expected bytes begin with a zero, where a
    // plain string would end. The high byte comes first in this encoding.
    EXPECT_EQ(bytes.substr(0, 6), std::string("\0[\0s\0]", 6)) << "from the start, without a mark";
    EXPECT_EQ(bytes.size(), 2 * std::string("[s]\r\nk = 1\r\n\r\n").size());
}

TEST(IniFile, ShortWriteIsAFailure)
{
    // The 20 bytes load in full, but the first saved line, "[section]" with its line end, already
    // needs 11 and only 8 are taken.
    auto stream = std::make_shared<MemoryLfoStream>("[section]\nkey=value\n", 8);
    IniFile ini(stream);
    ASSERT_TRUE(ini.load());
    EXPECT_FALSE(ini.save());
}

TEST(IniFile, FilesOnDisk)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tovra-ini-XXXXXX").string();
    // mkdtemp puts the real name into the pattern itself, so the directory path may only be taken
    // from it afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    const std::string path = (dir / "boot.ini").string();

    // A missing file cannot be opened at all; a new empty one loads nothing.
    EXPECT_EQ(std::fopen(path.c_str(), "r+b"), nullptr);
    {
        // "w+b" creates the file. It is closed at the end of this block, when the model and the
        // stream go, so the append below finds the saved text on disk.
        auto stream = std::make_shared<FileLfoStream>(std::fopen(path.c_str(), "w+b"));
        IniFile ini(stream);
        EXPECT_FALSE(ini.load());
        EXPECT_TRUE(ini.getSections().empty());
        auto section = std::make_shared<Section>(u"boot loader", u"");
        section->addLine(std::make_shared<Line>(u"timeout", u"30", u""));
        // After the failed load the model is empty but usable; with no section to insert after,
        // the new one goes to the end.
        ini.insertSectionAfter(nullptr, section);
        ASSERT_TRUE(ini.save());
    }
    {
        std::ofstream append(path, std::ios::binary | std::ios::app);
        append << "[extra]\r\nkey=a long value that makes the file longer than what is saved next\r\n";
    }
    {
        // "r+b" keeps the content, which "w+b" would delete before it could be loaded.
        auto stream = std::make_shared<FileLfoStream>(std::fopen(path.c_str(), "r+b"));
        IniFile ini(stream);
        ASSERT_TRUE(ini.load());
        ASSERT_EQ(ini.getSections().size(), 2u);
        // The shorter data makes the saved file smaller than the one on disk, so this also tests
        // the cut on a real file.
        ini.getSections()[1]->setLineAt(0, u"key", u"short", u"");
        ASSERT_TRUE(ini.save());
    }
    const std::string bytes = TestSupport::fileContent(path);
    EXPECT_EQ(bytes, "[boot loader]\r\ntimeout = 30\r\n\r\n[extra]\r\nkey = short\r\n\r\n");
    std::filesystem::remove_all(dir);
}

TEST(IniFile, DumpListsSectionsAndLines)
{
    Loaded file = loadText("[s\xC3\xA9]\nk=v ; c\n;x\n");
    // Read as code-page text: the two bytes become two characters above 0x7F.
    ASSERT_TRUE(file.ok);
    testing::internal::CaptureStdout();
    file.ini->dump();
    // Neither character above 0x7F shows up in the printed name. The comment line still prints its
    // empty value and data.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Section: s\n"
              "   Value:   k\n   Data:    v\n   Comment:  ; c\n"
              "   Value:   \n   Data:    \n   Comment: ;x\n");
}

} // namespace
