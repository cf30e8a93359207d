#include "Core/ExtLib/TextUtilities.h"

#include "Core/Trace.h"

#include <cctype>
#include <sstream>

namespace Tovra::ExtLib {

namespace {

// The C library's case functions take unsigned char values only.
template <int (*Convert)(int)>
char16_t convertUnit(char16_t unit)
{
    return unit <= 0xFF ? static_cast<char16_t>(Convert(unit)) : unit;
}

template <int (*Convert)(int)>
std::string convertBytes(const std::string& text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(Convert(static_cast<unsigned char>(c)));
    return out;
}

template <int (*Convert)(int)>
std::u16string convertUnits(const std::u16string& text)
{
    std::u16string out(text);
    for (char16_t& unit : out)
        unit = convertUnit<Convert>(unit);
    return out;
}

int cToLower(int c) { return std::tolower(c); }
int cToUpper(int c) { return std::toupper(c); }

bool separatorAfter(int mode, std::size_t column) noexcept
{
    if (mode == 1)
        return true;
    if (mode == 0)
        return column % 4 == 3;
    return false;
}

void replaceUnit(std::u16string& text, char16_t from, char16_t to) noexcept
{
    for (char16_t& unit : text) {
        if (unit == from)
            unit = to;
    }
}

} // namespace

void doReplaceText(std::u16string& text, const std::u16string& find,
                   const std::u16string& replacement, bool keepWhenEmpty)
{
    Tovra::Core::TraceScope scope("doReplaceText");
    if (keepWhenEmpty && replacement.empty())
        return;
    if (find.empty())
        return;
    std::size_t pos = 0;
    while ((pos = text.find(find, pos)) != std::u16string::npos) {
        text.replace(pos, find.size(), replacement);
        pos += replacement.size();
    }
}

std::u16string replaceTextSimple(const std::u16string& text, const std::u16string& find,
                                 const std::u16string& replacement)
{
    Tovra::Core::TraceScope scope("replaceTextSimple");
    std::u16string result(text);
    doReplaceText(result, find, replacement, false);
    return result;
}

std::u16string replaceText(const std::u16string& text, const std::u16string& a0,
                           const std::u16string& a1, const std::u16string& a2,
                           const std::u16string& a3, const std::u16string& a4,
                           const std::u16string& a5)
{
    Tovra::Core::TraceScope scope("replaceText");
    const std::u16string* args[] = {&a0, &a1, &a2, &a3, &a4, &a5};
    std::u16string result(text);
    std::u16string placeholder = u"%0";
    for (const std::u16string* arg : args) {
        doReplaceText(result, placeholder, *arg, false);
        ++placeholder[1];
    }
    return result;
}

std::string hexDump(const std::uint8_t* bytes, std::size_t length, int mode)
{
    static const char kDigits[] = "0123456789abcdef";
    std::ostringstream out;
    std::string chars;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char byte = bytes[i];
        const std::size_t column = i % 16;
        out << kDigits[byte >> 4] << kDigits[byte & 0x0F];
        if (separatorAfter(mode, column))
            out << ' ';
        chars += std::isprint(byte) ? static_cast<char>(byte) : '.';
        if (column == 15) {
            out << ' ' << chars << '\n';
            chars.clear();
        }
    }
    if (!chars.empty()) {
        for (std::size_t column = chars.size(); column < 16; ++column) {
            out << "  ";
            if (separatorAfter(mode, column))
                out << ' ';
        }
        out << ' ' << chars << '\n';
    }
    return out.str();
}

std::u16string intToUcs2(int value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

void backslashesToSlashes(std::u16string& text) noexcept
{
    replaceUnit(text, u'\\', u'/');
}

void slashesToBackslashes(std::u16string& text) noexcept
{
    replaceUnit(text, u'/', u'\\');
}

std::string narrowToLowerCopy(const std::string& text)
{
    return convertBytes<cToLower>(text);
}

std::string narrowToUpperCopy(const std::string& text)
{
    return convertBytes<cToUpper>(text);
}

std::u16string ucs2ToLowerCopy(const std::u16string& text)
{
    return convertUnits<cToLower>(text);
}

std::u16string ucs2ToUpperCopy(const std::u16string& text)
{
    return convertUnits<cToUpper>(text);
}

std::u16string widenNarrowString(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    for (const char c : text)
        out += static_cast<char16_t>(static_cast<signed char>(c));
    return out;
}

std::string blankNarrowOfSameLength(const std::string& text)
{
    return std::string(text.size(), ' ');
}

} // namespace Tovra::ExtLib
