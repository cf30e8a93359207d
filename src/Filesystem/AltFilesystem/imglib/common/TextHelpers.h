// Duration, size and number texts, wildcards and text comparisons.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

std::string FormatDuration(std::uint32_t seconds, bool compact);
std::string FormatMinutesSeconds(std::uint32_t minutes, std::uint32_t seconds);
std::string FormatHoursMinutesSeconds(std::uint32_t hours, std::uint32_t minutes, std::uint32_t seconds);
// format takes a double and a text (the unit), for example "%.2f %s".
std::string FormatByteSize(std::uint64_t bytes, const char* format);

std::uint32_t ParseUnsigned32(const char* text, int base);
std::uint64_t ParseUnsigned64(const char* text, int base);
std::string UnsignedToDecimalText(std::uint32_t value);
std::string Unsigned64ToDecimalText(std::uint64_t value);
std::string UnsignedToHexText(std::uint32_t value, int minimumDigits);
std::string Unsigned64ToHexText(std::uint64_t value, int minimumDigits);
// count -1: up to the first zero byte.
std::string BytesToHexText(const std::uint8_t* bytes, int count);
std::string HexTextToBytes(const std::string& text);
bool IsNumberText(const std::string& text);
bool IsPowerOf(std::uint64_t value, std::uint64_t base);
std::uint64_t AbsoluteValue(std::int64_t value);
void ToUpperInPlace(char* characters, std::size_t count);

bool WildcardMatch(const char* pattern, const char* text);
bool WildcardMatchNoCase(const char* pattern, const char* text);
int CompareNoCase(const char* a, const char* b);
int WideCompare(const char16_t* a, const char16_t* b);
int WideCompareN(const char16_t* a, const char16_t* b, std::size_t count);
int WideCompareNoCase(const char16_t* a, const char16_t* b);
int WideCompareNoCaseN(const char16_t* a, const char16_t* b, std::size_t count);
std::size_t WideLength(const char16_t* text);

// The character count when the output fits in size bytes, else -1.
int BoundedPrint(char* buffer, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int BoundedPrintList(char* buffer, std::size_t size, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));

// The 8.3 check.
bool IsShortName(const std::string& name);
