/*
 * Checks the formatter that turns a printf-style format and a list of typed arguments into bounded
 * text. Where format and arguments agree, the expected text comes from snprintf itself. Where they
 * disagree, the expected text is written out by hand, because printf has no defined result there.
 * Compile-time assertions cover the check of literal formats and the argument types that the raise
 * and show helpers accept. A last test follows a run-time format through a raise helper into the
 * thrown error.
 */
#include "../EngineErrorFixture.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageFormat.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace Tovra {
namespace {

using Testing::EngineErrorFixture;

// Formats into a buffer of the given size and returns the text up to its terminator. The size
// counts the terminator, so the default of 512 leaves room for 511 characters.
std::string formatted(const char* format, const std::vector<MessageArgument>& args, std::size_t size = 512)
{
    // Filled with a visible character instead of zeros, so the terminator has to come from the
    // formatter and not from the buffer's initial state.
    std::vector<char> buffer(size, 'Z');
    formatMessageText(buffer.data(), buffer.size(), format, args);
    return buffer.data();
}

// A format and its arguments, with what printf writes for them.
struct PrintfCase {
    std::string format;
    std::vector<MessageArgument> args;
    std::string printed;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
// Passes the same arguments to snprintf and into MessageArgument values, so both sides format
// identical input. The format is no literal here, so the compiler cannot check it against the
// arguments; a new case must match them exactly, or the snprintf call is undefined.
template <typename... Args>
PrintfCase printfCase(const char* format, Args... args)
{
    char printed[512];
    std::snprintf(printed, sizeof printed, format, args...);
    return {format, {MessageArgument(args)...}, printed};
}
#pragma GCC diagnostic pop

class MessageFormatTest : public EngineErrorFixture {};

// Every conversion the message tables and the raise calls use, with the
// widths, precisions and flags among them, formats as printf does.
TEST_F(MessageFormatTest, EveryConversionOfTheTablesFormatsAsPrintf)
{
    const char* text = "partition";
    // Some values are chosen to be converted: %hd turns 70000 into 4464 (70000 - 65536) and %hhu
    // turns 300 into 44 (300 - 256). A star takes its width or precision from an argument of its
    // own, so "%*s" with 6 and "ab" gives four spaces and "ab".
    const PrintfCase cases[] = {
        printfCase("%s holds no image to read", text),
        printfCase("Volume contents differ, volume %d", -3),
        printfCase("Found %u difference(s)", 4000000000u),
        printfCase("%llu sectors needed, %llu there", 18446744073709551615ull, 0ull),
        printfCase("%lu:%u:", 9000000000ul, 7u),
        printfCase("\nABORT: %i, %s\n", 36000, "x"),
        printfCase("Minimum size is %ldMB", -12l),
        printfCase("Not Enough Room On Drive %c", 'C'),
        printfCase("Minimum size is %d%%", 5),
        printfCase("type %x, %X, %#x", 0xabcu, 0xabcu, 0x1fu),
        printfCase("sensekey = %02X, code = %02X", 5u, 0x24u),
        printfCase("CRC32 error: %lX, %lX", 0xDEADBEEFul, 0x1ul),
        printfCase("File too large to process: %lld, max %lld\n", -9000000000ll, 9000000000ll),
        printfCase("%3lu%% complete %s", 7ul, "now"),
        printfCase(".%03u TOVRA_%03d %05d %04x %08lx", 7u, 42, -42, 0xbeu, 0xfeedul),
        printfCase("[%-25s] [%10lu] [%-10u] [%3s] [%.3s] [%3.3d] [%2.2x]", "left", 12ul, 3u, "a", "abcdef", 5, 0xau),
        printfCase("[%*s] [%.*s] [%-*d]", 6, "ab", 2, "abcdef", 4, 9),
        printfCase("[%+d] [% d] [%hd] [%hhu] [%zu] [%llx] [%llX]", 5, 5, 70000, 300, std::size_t{12}, 0xabcull,
                   0xabcull),
        printfCase("%p and %s", static_cast<const void*>(&text), ""),
        printfCase("no conversion at all"),
    };
    for (const PrintfCase& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(formatted(c.format.c_str(), c.args), c.printed);
    }
}

// What no argument matches is marked, never read past; integers of
// another width are converted to the conversion's type; a spec that is no
// conversion stands as written.
TEST_F(MessageFormatTest, FormatsAndArgumentsThatDisagreeFormatSafely)
{
    const std::string owned = "owned";
    // There is no terminator, and the X lies just past the views of four characters made below. An
    // X in the output would mean that the view's length was ignored.
    const char raw[] = {'v', 'i', 'e', 'w', 'X'};
    struct Case {
        const char* format;
        std::vector<MessageArgument> args;
        const char* expected;
    };
    // A conversion that cannot be served prints <?> and still uses up its argument, so with {7, 8}
    // the %d after a failed %s prints 8. Integers are narrowed or reinterpreted instead:
    // 0x100000005 becomes 5 under %d, and -1 becomes 18446744073709551615 under %llu. Arguments
    // left over are ignored. The I64 and I32 prefixes are no standard printf, so they are tested
    // here with fixed texts.
    const Case cases[] = {
        {"missing %s and %d", {}, "missing <?> and <?>"},
        {"text for a number %d", {"seven"}, "text for a number <?>"},
        {"number for a text %s then %d", {7, 8}, "number for a text <?> then 8"},
        {"pointer for a number %u", {static_cast<const void*>(raw)}, "pointer for a number <?>"},
        {"floating %f then %d", {1, 2}, "floating <?> then 2"},
        {"count %n then %d", {1, 2}, "count <?> then 2"},
        {"wide %ls then %d", {"x", 2}, "wide <?> then 2"},
        {"star %*d", {"w", 5}, "star <?>"},
        {"extra %d", {1, 2, "three"}, "extra 1"},
        {"wider %d", {0x100000005ll}, "wider 5"},
        {"narrower %llu", {-1}, "narrower 18446744073709551615"},
        {"unsigned for signed %d", {4294967295u}, "unsigned for signed -1"},
        {"char of a number %c", {65ll}, "char of a number A"},
        {"null %s", {static_cast<const char*>(nullptr)}, "null (null)"},
        {"string %s, view [%s] [%.2s] [%6s]",
         {owned, std::string_view(raw, 4), std::string_view(raw, 4), std::string_view(raw, 4)},
         "string owned, view [view] [vi] [  view]"},
        {"64-bit %I64u %I64d %I64x, 32-bit %I32d",
         {18446744073709551615ull, -5ll, 0xabcull, -7},
         "64-bit 18446744073709551615 -5 abc, 32-bit -7"},
        {"unknown %y and %", {1}, "unknown %y and %"},
        {"percent %5% and %-%", {}, "percent % and %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(formatted(c.format, c.args), c.expected);
    }
    // A null format gives an empty, terminated text.
    EXPECT_EQ(formatted(nullptr, {}), "");
}

TEST_F(MessageFormatTest, ResultsAreCutAtTheBufferEndWithoutHalfACharacter)
{
    // A size of 8 leaves seven characters, so "abcdef-12345" loses its whole number.
    EXPECT_EQ(formatted("%s-%d", {"abcdef", 12345}, 8), "abcdef-");
    // A number may be cut in the middle: "00042|" in four bytes keeps "000".
    EXPECT_EQ(formatted("%05d|", {42}, 4), "000");
    EXPECT_EQ(formatted("ab%s", {"\xC3\xA9\xC3\xA9"}, 6), "ab\xC3\xA9") << "the second e-acute would be cut in two";
    // The limit counts characters written, not format characters: three percent signs would come
    // out and two fit.
    EXPECT_EQ(formatted("%%%%%%", {}, 3), "%%");
    char one[1] = {'Z'};
    // One byte holds nothing but the terminator, so the returned length is 0 and the buffer is an
    // empty string.
    EXPECT_EQ(formatMessageText(one, sizeof one, "text %d", std::vector<MessageArgument>{1}), 0u);
    EXPECT_EQ(one[0], '\0');
}

// A literal format is checked against its arguments when compiled.
template <typename... Args>
constexpr Detail::FormatCheck check(const char* format)
{
    // The argument types come in as template parameters and the format as a value, so the whole
    // check can run inside a static_assert.
    return Detail::checkFormatOf<Args...>(format);
}

// A wrong result here stops the build; the run itself has nothing left to test. The check is
// stricter than formatting at run time: a long for %d is refused here, although the formatter
// would convert the value.
TEST_F(MessageFormatTest, LiteralFormatsAreCheckedAgainstTheirArguments)
{
    using Detail::FormatCheck;
    static_assert(check<const char*, int, unsigned long long, std::size_t, char, const void*, std::string>(
                      "%s %d %llu %zu %c %p %s") == FormatCheck::Matches);
    // The star needs an int of its own ahead of the text, and %% uses no argument.
    static_assert(check<int, const char*>("%*s %%") == FormatCheck::Matches);
    static_assert(check<long long, int>("%I64d %I32d") == FormatCheck::Matches);
    static_assert(check<int>("%s") == FormatCheck::ArgumentDoesNotMatch);
    static_assert(check<const char*>("%d") == FormatCheck::ArgumentDoesNotMatch);
    static_assert(check<long>("%d") == FormatCheck::ArgumentDoesNotMatch);
    static_assert(check<int>("%llu") == FormatCheck::ArgumentDoesNotMatch);
    static_assert(check<int>("%d %d") == FormatCheck::TooFewArguments);
    static_assert(check<int, int>("%d") == FormatCheck::TooManyArguments);
    // %f counts as an unknown conversion even with a double, and so does %n with an int; neither
    // is treated as a mere mismatch of types.
    static_assert(check<double>("%f") == FormatCheck::UnknownConversion);
    static_assert(check<int>("%n") == FormatCheck::UnknownConversion);
    SUCCEED();
}

template <typename T>
concept RaisesWith = requires(T value)
{
    raiseSystemError(1, value);
};
template <typename T>
concept ShowsWith = requires(T value)
{
    showStatusMessageById(1, value);
};

// The two enums differ in one rule of the language: a plain enum converts to an integer by itself,
// a scoped one does not.
enum class Scoped { A };
enum Plain { B };

TEST_F(MessageFormatTest, OnlyIntegersTextsAndPointersAreArguments)
{
    static_assert(RaisesWith<int> && RaisesWith<std::uint64_t> && RaisesWith<char> && RaisesWith<bool>);
    static_assert(RaisesWith<const char*> && RaisesWith<std::string> && RaisesWith<std::string_view>);
    static_assert(RaisesWith<const void*> && RaisesWith<Plain> && ShowsWith<int*>);
    // Rejected types make the concept false instead of breaking the build, which is what allows a
    // refusal to be asserted at all.
    static_assert(!RaisesWith<double> && !RaisesWith<Scoped> && !RaisesWith<std::u16string>);
    static_assert(!ShowsWith<std::vector<int>> && !ShowsWith<const char16_t*> && !ShowsWith<void (*)()>);
    SUCCEED();
}

// A format only known at run time goes through the same safe formatting.
TEST_F(MessageFormatTest, RuntimeFormatsRaiseWithTheSafeText)
{
    // Put together at run time, so the compile-time check cannot see it. It asks for two arguments
    // and gets one: "12" fills %s, and %d finds nothing and prints <?>.
    const std::string format = std::string("record %s at %") + "d";
    try {
        // RuntimeFormat is given a pointer into the string above, which stays alive until the
        // error has been caught.
        raiseInternalError(27038, RuntimeFormat{format.c_str()}, "12");
        FAIL() << "nothing was thrown";
    } catch (const GError& error) {
        EXPECT_EQ(error.getText(), "record 12 at <?>");
        EXPECT_EQ(error.getId(), 27038);
    }
}

} // namespace
} // namespace Tovra
