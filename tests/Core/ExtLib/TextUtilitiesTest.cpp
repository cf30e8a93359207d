#include "Core/ExtLib/TextUtilities.h"

#include "Core/Trace.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace Tovra::ExtLib;

namespace {

std::string dump(const std::string& data, int mode)
{
    return hexDump(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), mode);
}

std::string spaces(std::size_t n)
{
    return std::string(n, ' ');
}

} // namespace

TEST(TextReplace, ReplaceTextFillsPlaceholdersInOrder)
{
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<std::u16string> args;
        std::u16string expected;
    };
    const Case cases[] = {
        {"two arguments", u"Disk %0 of %1", {u"2", u"3"}, u"Disk 2 of 3"},
        {"empty argument removes", u"Disk %0 of %1", {u"2", u""}, u"Disk 2 of "},
        {"repeated placeholder", u"%0%0", {u"x"}, u"xx"},
        {"lone percent at end", u"100%", {u"a", u"b", u"c", u"d", u"e", u"f"}, u"100%"},
        {"all six", u"%5%4%3%2%1%0", {u"a", u"b", u"c", u"d", u"e", u"f"}, u"fedcba"},
        {"placeholder at end", u"end %5", {u"", u"", u"", u"", u"", u"five"}, u"end five"},
        {"missing arguments remove", u"a%0b%1c%5", {}, u"abc"},
        {"later pass fills earlier argument", u"%0", {u"<%3>", u"", u"", u"Z"}, u"<Z>"},
        {"earlier pass misses later argument", u"%3", {u"A", u"", u"", u"%0"}, u"%0"},
        {"argument holding its own placeholder", u"%0", {u"%0%0"}, u"%0%0"},
        {"digits 6 to 9 untouched", u"%6 %7 %8 %9", {u"a", u"b"}, u"%6 %7 %8 %9"},
        {"%10 is %1 then 0", u"%10", {u"x", u"one"}, u"one0"},
        {"double percent is not special", u"%%0", {u"x"}, u"%x"},
        {"no placeholders", u"plain", {u"x"}, u"plain"},
        {"empty text", u"", {u"x"}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::u16string> a(c.args);
        a.resize(6);
        EXPECT_EQ(replaceText(c.text, a[0], a[1], a[2], a[3], a[4], a[5]), c.expected);
    }
    // Arguments left out default to empty texts.
    EXPECT_EQ(replaceText(u"%0-%1-%2", u"x"), u"x--");
}

TEST(TextReplace, DoReplaceTextAndSimpleReplacement)
{
    struct Case {
        std::u16string text;
        std::u16string find;
        std::u16string replacement;
        bool keepWhenEmpty;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"aaa", u"a", u"aa", false, u"aaaaaa"},
        {u"aaaa", u"aa", u"b", false, u"bb"},
        {u"abcabc", u"bc", u"", false, u"aa"},
        {u"abcabc", u"bc", u"", true, u"abcabc"},
        {u"abcabc", u"bc", u"X", true, u"aXaX"},
        {u"abc", u"x", u"y", false, u"abc"},
        {u"abc", u"abc", u"", false, u""},
        {u"ab", u"abc", u"", false, u"ab"},
        {u"xyx", u"x", u"xyx", false, u"xyxyxyx"},
        {u"abc", u"", u"x", false, u"abc"}, // an empty search changes nothing
        {u"abc", u"", u"", false, u"abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()) + " / "
                     + std::string(c.find.begin(), c.find.end()));
        std::u16string text = c.text;
        doReplaceText(text, c.find, c.replacement, c.keepWhenEmpty);
        EXPECT_EQ(text, c.expected);
        if (!c.keepWhenEmpty) {
            EXPECT_EQ(replaceTextSimple(c.text, c.find, c.replacement), c.expected);
        }
    }
}

namespace {

class RecordingAction : public Tovra::Core::TraceAction {
public:
    explicit RecordingAction(Tovra::Core::TraceStack& stack) : TraceAction(stack) {}
    void onPush() noexcept override
    {
        const char* className = nullptr;
        const char* methodName = nullptr;
        getStack().top(className, methodName);
        pushes.push_back(className ? "?" : methodName);
    }
    void onPop() noexcept override {}
    std::vector<std::string> pushes;
};

} // namespace

TEST(TextReplace, ReplacementsRunInFunctionScopes)
{
    Tovra::Core::TraceStack& stack = *Tovra::Core::TraceStack::current();
    const std::size_t depth = stack.size();
    std::vector<std::string> pushes;
    {
        RecordingAction action(stack);
        replaceText(u"%0", u"x");
        replaceTextSimple(u"a", u"a", u"b");
        pushes = action.pushes;
    }
    const std::vector<std::string> expected = {
        "replaceText", "doReplaceText", "doReplaceText", "doReplaceText", "doReplaceText",
        "doReplaceText", "doReplaceText", "replaceTextSimple", "doReplaceText"};
    EXPECT_EQ(pushes, expected);
    EXPECT_EQ(stack.size(), depth);
}

TEST(TextHexDump, LayoutByteForByte)
{
    struct Case {
        const char* name;
        std::string data;
        int mode;
        std::string expected;
    };
    const std::string sixteen = "0123456789abcdef";
    const Case cases[] = {
        {"empty", "", 1, ""},
        {"short line, mode 1", std::string("AB\0", 3), 1,
         "41 42 00 " + spaces(39) + " AB.\n"},
        {"full line, mode 1", sixteen, 1,
         "30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef\n"},
        {"full line, mode 0", sixteen, 0,
         "30313233 34353637 38396162 63646566  0123456789abcdef\n"},
        {"short line, mode 0", "ABCDE", 0, "41424344 45" + spaces(25) + " ABCDE\n"},
        {"four bytes, mode 0", "ABCD", 0, "41424344 " + spaces(27) + " ABCD\n"},
        {"full line, mode 2", sixteen, 2,
         "30313233343536373839616263646566 0123456789abcdef\n"},
        {"short line, mode 2", "xyz", 2, "78797a" + spaces(26) + " xyz\n"},
        {"short line, mode 7", "x", 7, "78" + spaces(30) + " x\n"},
        {"second line, mode 1", sixteen + "\xAB", 1,
         "30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef\n"
         "ab "
             + spaces(45) + " .\n"},
        {"two full lines, mode 0", sixteen + sixteen, 0,
         "30313233 34353637 38396162 63646566  0123456789abcdef\n"
         "30313233 34353637 38396162 63646566  0123456789abcdef\n"},
        {"unprintable bytes", std::string("\x00\x09\x0A\x1F\x20\x7E\x7F\x80\xFF", 9), 1,
         "00 09 0a 1f 20 7e 7f 80 ff " + spaces(21) + " .... ~...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dump(c.data, c.mode), c.expected);
    }
}

TEST(TextHexDump, LastLineCharactersKeepTheirColumn)
{
    for (int mode : {0, 1, 2}) {
        for (std::size_t length = 17; length < 32; ++length) {
            const std::string text = dump(std::string(length, 'q'), mode);
            const std::size_t firstEnd = text.find('\n');
            ASSERT_NE(firstEnd, std::string::npos);
            const std::string first = text.substr(0, firstEnd);
            const std::string second = text.substr(firstEnd + 1, text.size() - firstEnd - 2);
            EXPECT_EQ(text.back(), '\n');
            EXPECT_EQ(first.size(), second.size() + (32 - length)) << mode << " " << length;
            EXPECT_EQ(first.find(" q"), second.find(" q")) << mode << " " << length;
        }
    }
}

TEST(TextSmallFunctions, NumbersSlashesAndWidening)
{
    EXPECT_EQ(intToUcs2(0), u"0");
    EXPECT_EQ(intToUcs2(-42), u"-42");
    EXPECT_EQ(intToUcs2(INT_MAX), u"2147483647");
    EXPECT_EQ(intToUcs2(INT_MIN), u"-2147483648");

    std::u16string path = u"C:\\dir/sub\\file";
    backslashesToSlashes(path);
    EXPECT_EQ(path, u"C:/dir/sub/file");
    slashesToBackslashes(path);
    EXPECT_EQ(path, u"C:\\dir\\sub\\file");

    EXPECT_EQ(widenNarrowString(std::string("A\0\x7F\x80\xFF", 5)),
              std::u16string(u"A\0\x7F\uFF80\uFFFF", 5));
    EXPECT_EQ(blankNarrowOfSameLength("abc"), "   ");
    EXPECT_EQ(blankNarrowOfSameLength(std::string("a\0b\xE9", 4)), "    ");
    EXPECT_EQ(blankNarrowOfSameLength(""), "");
}

TEST(TextSmallFunctions, CLibraryCaseCopies)
{
    // The tests run in the C locale: only ASCII letters change.
    const std::string narrow("Mixed Case 123 \xC9\xE9", 17);
    EXPECT_EQ(narrowToLowerCopy(narrow), std::string("mixed case 123 \xC9\xE9", 17));
    EXPECT_EQ(narrowToUpperCopy(narrow), std::string("MIXED CASE 123 \xC9\xE9", 17));

    // Units above U+00FF pass unchanged, also those whose low byte is a letter.
    const std::u16string wide = u"Mixed \u00C9\u00E9 \u0141\u0161\u0241\uFF41";
    EXPECT_EQ(ucs2ToLowerCopy(wide), u"mixed \u00C9\u00E9 \u0141\u0161\u0241\uFF41");
    EXPECT_EQ(ucs2ToUpperCopy(wide), u"MIXED \u00C9\u00E9 \u0141\u0161\u0241\uFF41");
    EXPECT_EQ(ucs2ToUpperCopy(u""), u"");
}
