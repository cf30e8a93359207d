#include "Filesystem/AltFilesystem/imglib/common/TextHelpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

std::string twoDigits(std::uint32_t value)
{
    return (value < 10 ? "0" : "") + std::to_string(value);
}

std::string part(std::uint32_t value, const char* one, const char* many)
{
    return value == 1 ? std::string("1 ") + one : std::to_string(value) + " " + many;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

template <typename T>
T parseUnsigned(const char* text, int base)
{
    if (text == nullptr) {
        return 0;
    }
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    T value = 0;
    for (; *text != 0; ++text) {
        const int digit = hexDigit(*text);
        if (base == 16 ? digit < 0 : (*text < '0' || *text > '9')) {
            break;
        }
        value = static_cast<T>(value * (base == 16 ? 16 : 10) + static_cast<T>(digit));
    }
    return value;
}

template <typename T>
std::string hexText(T value, int minimumDigits)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789abcdef"[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    while (static_cast<int>(digits.size()) < minimumDigits) {
        digits.insert(digits.begin(), '0');
    }
    return "0x" + digits;
}

char foldAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char16_t foldWide(char16_t c)
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool wildcard(const char* pattern, const char* text, bool noCase)
{
    for (; *pattern != 0; ++pattern, ++text) {
        if (*pattern == '*') {
            while (*pattern == '*') {
                ++pattern;
            }
            if (*pattern == 0) {
                return true;
            }
            for (; *text != 0; ++text) {
                if (wildcard(pattern, text, noCase)) {
                    return true;
                }
            }
            return false;
        }
        if (*text == 0) {
            return false;
        }
        if (*pattern != '?' && (noCase ? foldAscii(*pattern) != foldAscii(*text) : *pattern != *text)) {
            return false;
        }
    }
    // The whole text must be matched: "ab" does not match "abc".
    return *text == 0;
}

template <bool NoCase>
int wideCompare(const char16_t* a, const char16_t* b, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t x = NoCase ? foldWide(a[i]) : a[i];
        const char16_t y = NoCase ? foldWide(b[i]) : b[i];
        if (x != y) {
            return static_cast<int>(x) - static_cast<int>(y);
        }
        if (x == 0) {
            return 0;
        }
    }
    return 0;
}

} // namespace

std::string FormatDuration(std::uint32_t seconds, bool compact)
{
    const std::uint32_t h = seconds / 3600;
    const std::uint32_t m = (seconds / 60) % 60;
    const std::uint32_t s = seconds % 60;
    if (compact) {
        if (h > 0) {
            return std::to_string(h) + ":" + twoDigits(m) + ":" + twoDigits(s);
        }
        if (m > 0) {
            return std::to_string(m) + ":" + twoDigits(s);
        }
        return "0:" + twoDigits(s);
    }
    if (h >= 10) {
        return "calculating...";
    }
    if (h >= 1) {
        return part(h, "hour", "hours") + " " + part(m, "minute", "minutes");
    }
    if (m > 0) {
        return part(m, "minute", "minutes");
    }
    return part(s, "second", "seconds");
}

std::string FormatMinutesSeconds(std::uint32_t minutes, std::uint32_t seconds)
{
    return FormatDuration(minutes * 60 + seconds, false);
}

std::string FormatHoursMinutesSeconds(std::uint32_t hours, std::uint32_t minutes, std::uint32_t seconds)
{
    return FormatDuration(hours * 3600 + minutes * 60 + seconds, false);
}

std::string FormatByteSize(std::uint64_t bytes, const char* format)
{
    struct Unit {
        std::uint64_t limit;
        double divisor;
        const char* name;
    };
    static constexpr Unit kUnits[] = {
        {1023, 1.0, "B"},
        {1048575, 1024.0, "KB"},
        {1073741823, 1048576.0, "MB"},
        {1099511627775, 1073741824.0, "GB"},
        {~std::uint64_t{0}, 1099511627776.0, "TB"},
    };
    const Unit* unit = kUnits;
    while (unit->limit < bytes) {
        ++unit;
    }
    const float value = static_cast<float>(bytes) / static_cast<float>(unit->divisor);
    char text[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::snprintf(text, sizeof text, format, static_cast<double>(value), unit->name);
#pragma GCC diagnostic pop
    return n < 0 ? std::string() : std::string(text, std::min<std::size_t>(static_cast<std::size_t>(n), 63));
}

std::uint32_t ParseUnsigned32(const char* text, int base)
{
    return parseUnsigned<std::uint32_t>(text, base);
}

std::uint64_t ParseUnsigned64(const char* text, int base)
{
    return parseUnsigned<std::uint64_t>(text, base);
}

std::string UnsignedToDecimalText(std::uint32_t value)
{
    return std::to_string(value);
}

std::string Unsigned64ToDecimalText(std::uint64_t value)
{
    return std::to_string(value);
}

std::string UnsignedToHexText(std::uint32_t value, int minimumDigits)
{
    return hexText(value, minimumDigits);
}

std::string Unsigned64ToHexText(std::uint64_t value, int minimumDigits)
{
    return hexText(value, minimumDigits);
}

std::string BytesToHexText(const std::uint8_t* bytes, int count)
{
    std::string text;
    for (int i = 0; count < 0 ? bytes[i] != 0 : i < count; ++i) {
        text += "0123456789abcdef"[bytes[i] >> 4];
        text += "0123456789abcdef"[bytes[i] & 0xF];
    }
    return text;
}

std::string HexTextToBytes(const std::string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            break;
        }
        bytes += static_cast<char>(high << 4 | low);
    }
    return bytes;
}

bool IsNumberText(const std::string& text)
{
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (std::size_t i = 2; i < text.size(); ++i) {
            if (hexDigit(text[i]) < 0) {
                return false;
            }
        }
        return true;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool IsPowerOf(std::uint64_t value, std::uint64_t base)
{
    if (base == 0) {
        return false;
    }
    if (value == 1) {
        return true;
    }
    if (value == 0 || base == 1) {
        return false;
    }
    while (value % base == 0 && value != base) {
        value /= base;
    }
    return value == base;
}

std::uint64_t AbsoluteValue(std::int64_t value)
{
    return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

void ToUpperInPlace(char* characters, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        characters[i] = foldAscii(characters[i]);
    }
}

bool WildcardMatch(const char* pattern, const char* text)
{
    return wildcard(pattern, text, false);
}

bool WildcardMatchNoCase(const char* pattern, const char* text)
{
    return wildcard(pattern, text, true);
}

int CompareNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const char x = foldAscii(*a);
        const char y = foldAscii(*b);
        if (x != y || x == 0) {
            return static_cast<unsigned char>(x) - static_cast<unsigned char>(y);
        }
    }
}

int WideCompare(const char16_t* a, const char16_t* b)
{
    return wideCompare<false>(a, b, ~std::size_t{0});
}

int WideCompareN(const char16_t* a, const char16_t* b, std::size_t count)
{
    return wideCompare<false>(a, b, count);
}

int WideCompareNoCase(const char16_t* a, const char16_t* b)
{
    return wideCompare<true>(a, b, ~std::size_t{0});
}

int WideCompareNoCaseN(const char16_t* a, const char16_t* b, std::size_t count)
{
    return wideCompare<true>(a, b, count);
}

std::size_t WideLength(const char16_t* text)
{
    std::size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

int BoundedPrint(char* buffer, std::size_t size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int n = BoundedPrintList(buffer, size, format, arguments);
    va_end(arguments);
    return n;
}

int BoundedPrintList(char* buffer, std::size_t size, const char* format, va_list arguments)
{
    const int n = std::vsnprintf(buffer, size, format, arguments);
    return n < 0 || static_cast<std::size_t>(n) >= size ? -1 : n;
}

bool IsShortName(const std::string& name)
{
    if (name == "." || name == "..") {
        return true;
    }
    if (name.empty() || name.front() == '.' || name.back() == '.') {
        return false;
    }
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos && name.find('.', dot + 1) != std::string::npos) {
        return false;
    }
    if (dot == std::string::npos ? name.size() > 8 : (dot > 8 || name.size() - dot - 1 > 3)) {
        return false;
    }
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '.') {
            continue;
        }
        if (u <= 0x20 || u >= 0x80 || c == '"' || std::strchr("*+,:;<=>?\\[]|/", c) != nullptr) {
            return false;
        }
    }
    return true;
}
